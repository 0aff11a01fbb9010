// colpick: write chosen fields of each input line, in the order asked for.
//
// Input is read in large blocks and never copied into a line store: fields
// are written from where they lie in the block. Each 64-byte window of input
// is first turned into two bit masks, its separators and its terminators, by
// a set of kernels (kernels.h); the field bounds are taken from the mask
// bits by the rule in force (rule.h): runs of spaces by default, or what the
// options name (args.h).
//
// What the field numbers mean for every line is worked out once, before
// any input is read (plan.h). The driver (driver.h) then takes the input a
// block at a time and gives each block's lines to one of five engines,
// chosen by the length of the lines before:
// - the block engine (block.h), one field or none on short lines, whole
//   blocks at once;
// - the window engine (window.h), short lines that share a window's masks,
//   and, where the set swaps, all of a window's lines at once by two fields
//   asked for in reverse;
// - the line engine (line.h), lines of any length that end in the block,
//   each searched from its start by the locator (fields.h);
// - the bounds engine (bounds.h), in its stead where three fields or more
//   are asked for in order and joined by their separator, and the set
//   lays bits in one step: each line's wanted fields found at once from
//   the masks of its first windows, and compacted; in the AVX-512 set two
//   fields too, in either order, where a sample of the lines says they pay;
// - the stream engine (stream.h), a line too long for the block.
// A list of -f with a range or a field counted from the line's end (NF),
// and --complement, go to the list engine (list.h) instead, for every line
// that ends in the block; the stream engine holds a longer one whole and
// hands it over. On short lines the window engine takes a list of single
// fields, counted from either end. Under --csv every record goes to the CSV engine (csv.h),
// which carries the quote state through the block and holds a record too
// long for it. Names of -H are made field numbers once, from the first
// line (header.cpp), before the plan is worked out again.
// Reads and writes go through io.h, into the byte stores of buffers.h.
//
// The kernels are the widest set the processor runs, chosen once at
// start-up from the table below: AVX-512 (in the block and bounds engines,
// and the window engine's swaps, with the bmi2 set's engines for the rest), AVX2 (with pdep where
// it is fast, as bmi2) or SSE2 on x86-64 (kernels_x86.h), NEON on ARM (kernels_arm.h), and the
// portable kernels everywhere else. Each set's engines are built in a translation unit of their
// own, set_NAME.cpp, under the set's instruction set (kernelset.h, set.h). COLPICK_KERNELS in the
// environment names another set to run, in any case, where the processor runs it, so that sets can
// be compared and each tested.
#include "args.h"
#include "io.h"
#include "kernelset.h"
#include "plan.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <strings.h>
#include <sys/stat.h>

// The widest set of kernels the program may choose, by name; empty for the
// widest the processor runs.
#ifndef COLPICK_KERNELS
#define COLPICK_KERNELS ""
#endif

namespace
{

// Whether the processor runs k, and runs it well.
bool good(const KernelSet &k)
{
    return k.runs() && (k.slow == nullptr || !k.slow());
}

// The set to run: the widest the processor runs well, no wider than
// COLPICK_KERNELS of the build; or the one COLPICK_KERNELS in the
// environment names, where the processor runs it. Where it does not, the
// widest it runs well no wider than that is run, and standard error says so.
const KernelSet &choose()
{
    const KernelSet *const *k = std::begin(kernelsets), *const *end = std::end(kernelsets) - 1;
    while (k < end && *COLPICK_KERNELS != 0 && strcasecmp((*k)->name, COLPICK_KERNELS) != 0)
        k++;
    const char *asked = std::getenv("COLPICK_KERNELS");
    const KernelSet *const *named = k;
    if (asked != nullptr && *asked != 0) {
        while (named <= end && strcasecmp((*named)->name, asked) != 0)
            named++;
        if (named <= end && (*named)->runs())
            return **named;
        if (named <= end)
            k = named;
    }
    while (k < end && !good(**k))
        k++;
    if (asked != nullptr && *asked != 0)
        std::fprintf(stderr, "colpick: COLPICK_KERNELS=%s: %s; %s instead\n", asked,
                     named <= end ? "not run by this processor" : "no such kernels here",
                     (*k)->name);
    return **k;
}

// Larger pipes mean fewer, larger reads and writes; a failure changes nothing.
void widen(int fd)
{
#ifdef F_SETPIPE_SZ
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
}

} // namespace

int main(int argc, char **argv)
{
    const Command c = command(argc, argv);
    Plan p = plan(c.pick, c.count, c.opt);
    p.names = c.names; // under -H, the header line resolves them (header.h)

    Buffers b;
    if (!b.allocate())
        fail(nullptr, nullptr, 0, "memory for the input and output buffers", ENOMEM);
    widen(0);
    widen(1);
    choose().drive(p, {0, 1, b});
    return 0;
}
