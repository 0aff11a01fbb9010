// A set of kernels, as the program chooses among them: its name, whether
// the processor runs it, and its engines, which set_NAME.cpp builds.
#ifndef COLPICK_KERNELSET_H
#define COLPICK_KERNELSET_H

#include "buffers.h"
#include "kernels.h"
#include "plan.h"

#include <cstdint>

// What the engines read, write and work in: descriptors and buffers handed
// to them, so that they can be run in a test's process as in colpick's.
struct Ends {
    int in, out;
    Buffers &buffers;
};

struct KernelSet {
    const char *name;
    bool (*runs)(); // the processor and the system can run it
    bool (*slow)(); // it runs, but slowly: it is not chosen unless asked for
    // Write the fields the plan asks for of every line of the input.
    void (*drive)(const Plan &plan, const Ends &ends);
};

extern const KernelSet avx512_set, bmi2_set, avx2_set, sse2_set, neon_set, plain_set;

// The sets this target has, widest first; the last runs on any processor.
inline const KernelSet *const kernelsets[] = {
#if defined(KERNELS_X86)
    &avx512_set, &bmi2_set, &avx2_set, &sse2_set,
#elif defined(KERNELS_ARM)
    &neon_set,
#endif
    &plain_set,
};

class Output;

// What an engine took of a block: where the line it left unfinished starts,
// and how many lines it wrote.
struct Progress {
    const char *rest;
    std::uint64_t lines;
};

// The engines that a set may build for wider instructions than its other
// engines, which take whole windows rather than go from line to line with
// the masks on their chain. A block engine (block.h) writes the one field of
// every line of [p, e), which ends with a terminator, and returns how many
// lines there are. A bounds engine (bounds.h) writes the lines of [p, e)
// that end there, by many fields in order, with newlines to index their
// newlines into, and returns where the unfinished one starts; a swap engine
// (window.h) is one of the same kind, for two fields asked for in reverse,
// a heads engine (heads.h) for field 1 of lines longer than a window, and
// a pairs engine (bounds.h) for two fields in either order. A set may have
// none of the last four.
using Blockwise = std::uint64_t (*)(const Plan &plan, Output &out, const char *p, const char *e);
using Boundwise = Progress (*)(const Plan &plan, Output &out, std::uint32_t *newlines,
                               const char *p, const char *e, bool sparse);
struct Wide {
    Blockwise blocks;
    Boundwise bounds, swaps, heads, pairs;
};

// The bmi2 set's engines with other wide ones: the avx512 set's.
void bmi2_drive(const Plan &plan, const Ends &ends, const Wide &wide);

#endif
