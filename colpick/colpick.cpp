// colpick: write chosen space-separated fields of each input line.
//
// Input is read in large blocks and never copied into a line store: fields
// are written from where they lie in the block. Each 64-byte window of input
// is first turned into two bit masks, its spaces and its newlines, by a set
// of kernels (kernels.h); the field bounds are taken from the mask bits.
//
// Four engines share the work, chosen for each block by the length of the
// last block's lines. With one field number (or none) and short lines, the
// block engine (block.h) takes whole blocks at once. Otherwise each line is
// searched from its start for the fields wanted, which are written in the
// order asked for: lines shorter than a window by the line engine (line.h),
// which shares a window's masks among its lines, and longer ones by the
// indexed engine (index.h), which finds the newlines of a stretch of input
// first. A line too long for the block is taken by the stream engine
// (stream.h), which holds in L only the fields that are written after a
// later one, or twice. What the field numbers mean for every line is worked
// out once, before any input is read (plan.h); reads and writes go through
// io.h.
//
// The kernels are the widest set the processor has, chosen once at start-up
// from the table below: AVX-512, AVX2 (with pdep where it is fast, as bmi2)
// or SSE2 on x86-64 (kernels_x86.h), NEON on ARM (kernels_arm.h), and the
// portable kernels everywhere else. Each set has the engines built for it
// whole, with its kernels inlined.
#include "block.h"
#include "fields.h"
#include "index.h"
#include "io.h"
#include "kernels.h"
#include "line.h"
#include "plan.h"
#include "stream.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

#if defined(__x86_64__)
#define KERNELS_X86
#include "kernels_x86.h"
#elif (defined(__aarch64__) || (defined(__arm__) && defined(__ARM_FP))) &&                         \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define KERNELS_ARM
#include "kernels_arm.h"
#endif

// The widest set of kernels the program may choose, by name; empty for the
// widest the processor has. The tests build one program capped at each set.
#ifndef COLPICK_KERNELS
#define COLPICK_KERNELS ""
#endif

namespace
{
constexpr std::size_t blksize = std::size_t{256} << 10; // input read at once

char ib[blksize + slack];

bool blank(const char *p, const char *e)
{
    for (; p < e; p++)
        if (*p != ' ')
            return false;
    return true;
}

enum class Engine { block, masks, window, index, sparse };

// The engine for the next block, from the lines taken since line first, in
// n bytes: the shorter the lines, the more of them share a window's masks.
// The line engine's field masks cost some 9 instructions a window for each
// field up to the highest asked for, and save more the more lines there are
// to a window: measured, they pay on lines of up to about 30 bytes for one
// or two fields, and of up to 15 for sixteen; the rule keeps inside that.
Engine pace(std::ptrdiff_t n, std::uint64_t first)
{
    auto mean = static_cast<std::uint64_t>(n) / (line - first + 1);
    auto w = static_cast<std::uint64_t>(need);
    if (mean < 48 && wantf >= 0)
        return Engine::block;
    if (masked && mean * w < 12 * w + 24)
        return Engine::masks;
    return mean < 64 ? Engine::window : mean < 256 ? Engine::index : Engine::sparse;
}

// The whole of the input, a block at a time. Lines that end in the block
// are taken by the block engine when one field is wanted and lines are
// short, by the line engine otherwise; a line too long for the block is
// taken as a stream.
template <const Kernels &K, const Build (&builds)[shapes]> void linewise()
{
    fp[nw] = fe[nw] = none; // the field of every request for none
    std::size_t kept = 0;   // bytes of an unfinished line at the front of ib
    bool longline = false;
    Engine next = wantf >= 0 ? Engine::block : Engine::window;
    const Build &by = builds[shape()];
    while (std::size_t n = fill(ib + kept, blksize - kept)) {
        // More of an unfinished line and still no newline: nothing can be
        // written until it comes, or until the line outgrows the block.
        // Searching the line again from its start after every small read
        // would cost the square of its length.
        if (kept > 0 && kept + n <= blksize / 2 && std::memchr(ib + kept, '\n', n) == nullptr) {
            kept += n;
            continue;
        }
        char *e = ib + kept + n;
        *e = '\n'; // stops every search at the end of the input
        const char *p = ib;
        if (longline) {
            p = stream<K>(p, e);
            if (p == nullptr) {
                kept = 0;
                continue;
            }
            longline = false;
        }
        std::uint64_t first = line;
        const char *q = next == Engine::block    ? linestart(p, e)
                        : next <= Engine::window ? by.bywindow(p, e, next == Engine::masks)
                                                 : by.byindex(p, e, next == Engine::sparse);
        if (next == Engine::block)
            blockwise<K>(p, q);
        next = pace(q - p, first);
        p = q;
        kept = static_cast<std::size_t>(e - p);
        if (kept > blksize / 2) {
            longline = true;
            newlong();
            stream<K>(p, e);
            kept = 0;
        } else {
            std::memmove(ib, p, kept);
        }
    }
    char *o = ob + on;
    if (rerr != 0) {
        o = unfinished(o);
    } else if (longline) {
        o = longend(o, false);
    } else if (!blank(ib, ib + kept)) { // a last line with no newline
        ib[kept] = '\n';
        fields<K>(ib, ib + kept, K.classify(ib));
        o = putline(o, kept, false);
    }
    on = static_cast<std::size_t>(o - ob);
}

// One engine for each set of kernels, built under the set's instruction
// set, given as target (empty for the portable set): flatten builds each
// whole, with its kernels inlined. The line engines are built apart for
// each shape of request (index.h). An attribute cannot be a template
// argument, hence the macro.
#define ENGINE(K, target)                                                                          \
    template <int W, int R> struct K##_lines {                                                     \
        [[target]] [[gnu::flatten, gnu::noinline]] static const char *                             \
        bywindow(const char *p, const char *e, bool masks)                                         \
        {                                                                                          \
            return lines<K, R>(p, e, masks);                                                       \
        }                                                                                          \
                                                                                                   \
        [[target]] [[gnu::flatten, gnu::noinline]] static const char *                             \
        byindex(const char *p, const char *e, bool sparse)                                         \
        {                                                                                          \
            return indexed<K, W, R>(p, e, sparse);                                                 \
        }                                                                                          \
    };                                                                                             \
                                                                                                   \
    [[target]] [[gnu::flatten]] void K##_engine()                                                  \
    {                                                                                              \
        linewise<K, builds<K##_lines>>();                                                          \
    }

ENGINE(plain, )
#if defined(KERNELS_X86)
ENGINE(sse2, gnu::target(TARGET_SSE2))
ENGINE(bmi2, gnu::target(TARGET_AVX2))
ENGINE(avx2, gnu::target(TARGET_AVX2))
ENGINE(avx512, gnu::target(TARGET_AVX512))
#elif defined(KERNELS_ARM)
ENGINE(neon, gnu::target(TARGET_NEON))
#endif
#undef ENGINE

bool always()
{
    return true;
}

struct KernelSet {
    const char *name;
    bool (*here)(); // the processor and the system can run it
    void (*engine)();
};

// Widest first; the last runs on any processor.
constexpr KernelSet sets[] = {
#if defined(KERNELS_X86)
    {"avx512", has_avx512, avx512_engine},
    {"bmi2", has_bmi2, bmi2_engine}, // the AVX2 kernels, and pdep where it is fast
    {"avx2", has_avx2, avx2_engine},
    {"sse2", always, sse2_engine},
#elif defined(KERNELS_ARM)
    {"neon", has_neon, neon_engine},
#endif
    {"plain", always, plain_engine},
};

constexpr bool same(const char *a, const char *b)
{
    return *a == *b && (*a == 0 || same(a + 1, b + 1));
}

constexpr bool known(const char *name, std::size_t i = 0)
{
    return *name == 0 || (i < std::size(sets) && (same(sets[i].name, name) || known(name, i + 1)));
}
static_assert(known(COLPICK_KERNELS), "COLPICK_KERNELS names no set of kernels of this target");

// The widest set the processor has, no wider than COLPICK_KERNELS.
const KernelSet &choose()
{
    bool capped = *COLPICK_KERNELS != 0;
    for (const KernelSet &k : sets) {
        capped = capped && !same(k.name, COLPICK_KERNELS);
        if (!capped && k.here())
            return k;
    }
    return sets[std::size(sets) - 1];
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

// A field number as strtol reads it, saturated to 32 bits; false if none.
bool number(const char *s, std::int32_t *v)
{
    char *end;
    long n = std::strtol(s, &end, 10);
    if (end == s)
        return false;
    *v = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(n);
    return true;
}

// A command-line error: its message on standard output, and status 2 even
// when the message cannot be written, so that scripts can tell the two apart
// from a failure while running.
[[noreturn]] void refuse(const char *msg)
{
    if (!writeall(1, msg, std::strlen(msg)))
        std::fprintf(stderr, "colpick: write error: %s\n", std::strerror(errno));
    std::exit(2);
}

[[noreturn]] void usage()
{
    refuse("usage: colpick [ n ] ...\n");
}
} // namespace

int main(int argc, char **argv)
{
    if (argc - 1 > maxargs) { // fv cannot hold them
        refuse("colpick: at most 256 field numbers may be given\n");
    }
    for (int i = 1; i < argc; i++)
        if (!number(argv[i], &fv[i - 1]))
            usage();
    mf = argc - 2;
    plan();

    widen(0);
    widen(1);
    const KernelSet &k = choose();
#ifdef COLPICK_NAME_KERNELS // test builds: which set was chosen
    if (std::getenv("COLPICK_NAME_KERNELS") != nullptr)
        std::fprintf(stderr, "colpick: %s kernels\n", k.name);
#endif
    k.engine();
    writeout(ob, on);
    if (rerr != 0) {
        std::fprintf(stderr, "colpick: read error: %s\n", std::strerror(rerr));
        return 1;
    }
    return 0;
}
