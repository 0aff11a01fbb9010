#include "yesterday.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

static_assert(sizeof(std::time_t) >= 8, "a 64-bit seconds count is needed past 2038");

namespace
{
std::time_t thetime;
std::tm *t;

// Standard output was handed to us with O_NONBLOCK set and has no room: wait
// for it rather than fail, and leave its flags as they are.
bool again(int e)
{
#if EWOULDBLOCK != EAGAIN
    if (e == EWOULDBLOCK)
        return true;
#endif
    return e == EAGAIN;
}

// Wait until standard output has room; false, with errno set, if poll fails.
bool room()
{
    pollfd p = {1, POLLOUT, 0};
    while (poll(&p, 1, -1) < 0)
        if (errno != EINTR)
            return false;
    return true;
}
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

bool putout(const char *s, std::size_t n)
{
    while (n > 0) {
        ssize_t r = write(1, s, n);
        if (r >= 0) {
            s += r;
            n -= static_cast<std::size_t>(r);
        } else if (errno != EINTR && !(again(errno) && room())) {
            return false;
        }
    }
    return true;
}
