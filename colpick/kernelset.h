// A set of kernels, as the program chooses among them: its name, whether
// the processor runs it, and its engines, which set_NAME.cpp builds.
#ifndef COLPICK_KERNELSET_H
#define COLPICK_KERNELSET_H

#include "buffers.h"
#include "plan.h"

// The sets each target has, beside the portable one.
#if defined(__x86_64__)
#define KERNELS_X86
#elif (defined(__aarch64__) || (defined(__arm__) && defined(__ARM_FP))) &&                         \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define KERNELS_ARM
#endif

struct KernelSet {
    const char *name;
    bool (*runs)(); // the processor and the system can run it
    bool (*slow)(); // it runs, but slowly: it is not chosen unless asked for
    // Write the fields the plan asks for of every line of standard input,
    // through the buffers b.
    void (*drive)(const Plan &plan, Buffers &b);
};

extern const KernelSet avx512_set, bmi2_set, avx2_set, sse2_set, neon_set, plain_set;

#endif
