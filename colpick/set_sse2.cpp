// The SSE2 kernels, which every x86-64 processor runs.
#include "set.h"
#if defined(KERNELS_X86)

#include "kernels_x86.h"

TARGET_REGION(TARGET_SSE2)
#include "driver.h"

extern const KernelSet sse2_set = {"sse2", has_sse2, nullptr, drive<sse2>};
TARGET_REGION_END
#endif
