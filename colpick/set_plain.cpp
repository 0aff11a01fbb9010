// The portable kernels, on any processor.
#include "set.h"

#include "driver.h"

namespace
{
bool always()
{
    return true;
}
} // namespace

extern const KernelSet plain_set = {"plain", always, nullptr, drive<plain>};
