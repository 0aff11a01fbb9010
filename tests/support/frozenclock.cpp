// A clock frozen for the programs under test. Preloaded, it answers the calls
// that read the time of day with the seconds since the epoch in FROZEN_CLOCK,
// under both names each call has on 32-bit glibc targets: the one for a 32-bit
// time_t and the one that a build with 64-bit time_t links to. Without the
// variable every call goes on to the C library.
//
// No header that declares these calls is included: with a 64-bit time_t they
// are renamed there, and this file defines both names of each.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>

namespace
{
// The layouts of struct timespec and struct timeval: with 64-bit seconds, and
// with seconds in a long. On 32-bit targets the nanoseconds of the first take
// 32 of its 64 bits, the rest being padding; zero fills both.
struct ts64 {
    std::int64_t sec, nsec;
};
struct tv64 {
    std::int64_t sec, usec;
};
struct tsl {
    long sec, nsec;
};
struct tvl {
    long sec, usec;
};

constexpr int realtime = 0, realtime_coarse = 5; // the clocks of the time of day

// The frozen seconds, or false when the clock is not frozen.
bool frozen(std::int64_t *s)
{
    const char *v = std::getenv("FROZEN_CLOCK");
    if (v == nullptr || *v == '\0')
        return false;
    int saved = errno;
    *s = std::strtoll(v, nullptr, 10);
    errno = saved;
    return true;
}

// The seconds in a long, as the 32-bit calls give them, or false with errno
// set when they do not fit.
bool narrow(std::int64_t s, long *l)
{
    if (s < LONG_MIN || s > LONG_MAX) {
        errno = EOVERFLOW;
        return false;
    }
    *l = static_cast<long>(s);
    return true;
}

template <class F> F next(const char *name)
{
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}
} // namespace

extern "C" {
std::int64_t __time64(std::int64_t *t)
{
    std::int64_t s;
    if (!frozen(&s))
        return next<std::int64_t (*)(std::int64_t *)>("__time64")(t);
    if (t != nullptr)
        *t = s;
    return s;
}

long time(long *t)
{
    std::int64_t s;
    long l;
    if (!frozen(&s))
        return next<long (*)(long *)>("time")(t);
    if (!narrow(s, &l))
        return -1;
    if (t != nullptr)
        *t = l;
    return l;
}

int __clock_gettime64(int clock, ts64 *ts)
{
    std::int64_t s;
    if ((clock != realtime && clock != realtime_coarse) || !frozen(&s))
        return next<int (*)(int, ts64 *)>("__clock_gettime64")(clock, ts);
    *ts = {s, 0};
    return 0;
}

int clock_gettime(int clock, tsl *ts)
{
    std::int64_t s;
    long l;
    if ((clock != realtime && clock != realtime_coarse) || !frozen(&s))
        return next<int (*)(int, tsl *)>("clock_gettime")(clock, ts);
    if (!narrow(s, &l))
        return -1;
    *ts = {l, 0};
    return 0;
}

int __gettimeofday64(tv64 *tv, void *tz)
{
    std::int64_t s;
    if (!frozen(&s))
        return next<int (*)(tv64 *, void *)>("__gettimeofday64")(tv, tz);
    if (tv != nullptr)
        *tv = {s, 0};
    return 0;
}

int gettimeofday(tvl *tv, void *tz)
{
    std::int64_t s;
    long l;
    if (!frozen(&s))
        return next<int (*)(tvl *, void *)>("gettimeofday")(tv, tz);
    if (!narrow(s, &l))
        return -1;
    if (tv != nullptr)
        *tv = {l, 0};
    return 0;
}
}
