// A set of kernels, as the program chooses among them: its name, whether
// the processor runs it, and its engines, which set_NAME.cpp builds. A set's
// translation unit includes this header first, then its kernels, and then
// the engines (driver.h) between TARGET_REGION and TARGET_REGION_END: the
// C++ library's headers that the engines use are all included here, before
// the region, so that none of their code is built for the set's processor.
// A set whose block engine is built for wider instructions than its other
// engines includes block.h first, in a region of its own.
#ifndef COLPICK_SET_H
#define COLPICK_SET_H

#include "buffers.h"
#include "io.h"
#include "kernels.h"
#include "plan.h"

#include <array>
#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>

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
    // Write the fields the plan asks for of every line of standard input;
    // 0, or the errno of a failed read.
    int (*drive)(const Plan &plan);
};

extern const KernelSet avx512_set, bmi2_set, avx2_set, sse2_set, neon_set, plain_set;

#endif
