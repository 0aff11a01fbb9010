#include "yesterday.h"

static_assert(sizeof(std::time_t) >= 8, "a 64-bit seconds count is needed past 2038");

namespace
{
std::time_t thetime;
std::tm *t;
} // namespace

std::tm *yesterday()
{
    thetime = std::time(nullptr);
    // Exactly one day of seconds: on the days the clocks change this is not
    // the previous calendar date, and that is intended.
    thetime -= 86400;
    t = std::localtime(&thetime);
    return t;
}
