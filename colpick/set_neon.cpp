// The NEON kernels of ARM processors.
#include "set.h"
#if defined(KERNELS_ARM)

#include "kernels_arm.h"

TARGET_REGION(TARGET_NEON)
#include "driver.h"

extern const KernelSet neon_set = {"neon", has_neon, nullptr, drive<neon>};
TARGET_REGION_END
#endif
