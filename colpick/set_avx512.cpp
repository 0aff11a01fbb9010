// The AVX-512 kernels, with VBMI2's compress.
#include "set.h"
#if defined(KERNELS_X86)

#include "kernels_x86.h"

TARGET_REGION(TARGET_AVX512)
#include "driver.h"

extern const KernelSet avx512_set = {"avx512", has_avx512, nullptr, drive<avx512>};
TARGET_REGION_END
#endif
