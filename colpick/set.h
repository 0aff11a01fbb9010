// The prelude of a set's translation unit, set_NAME.cpp, which builds the
// set's engines (kernelset.h): the unit includes this header first, then its
// kernels, and then the engines (driver.h) between TARGET_REGION and
// TARGET_REGION_END. The C++ library's headers that the engines use are all
// included here, before the region, so that none of their code is built for
// the set's processor.
// A set whose block engine is built for wider instructions, and whose
// other engines are another set's, includes block.h alone, in its region.
#ifndef COLPICK_SET_H
#define COLPICK_SET_H

#include "buffers.h"
#include "io.h"
#include "kernels.h"
#include "kernelset.h"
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

#endif
