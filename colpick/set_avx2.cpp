// The AVX2 kernels, without pdep: for the processors that run it as
// microcode.
#include "set.h"
#if defined(KERNELS_X86)

#include "kernels_x86.h"

TARGET_REGION(TARGET_AVX2)
#include "driver.h"

extern const KernelSet avx2_set = {"avx2", has_avx2, nullptr, drive<avx2>};
TARGET_REGION_END
#endif
