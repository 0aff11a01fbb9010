// The AVX2 kernels, with pdep where the processor runs it fast.
#include "set.h"
#if defined(KERNELS_X86)

#include "kernels_x86.h"

TARGET_REGION(TARGET_AVX2)
#include "driver.h"

extern const KernelSet bmi2_set = {"bmi2", has_avx2, pdep_slow, drive<bmi2>};

void bmi2_drive(const Plan &plan, const Ends &ends, const Wide &wide)
{
    drivewith<bmi2>(plan, ends, wide);
}
TARGET_REGION_END
#endif
