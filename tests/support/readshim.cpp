// The reads of standard input as a test wants them, for LD_PRELOAD: with
// READ_MAX set, no read of descriptor 0 gives more than that many bytes, so
// that a file comes in reads of odd sizes, as through a slow pipe; with
// READ_FAIL_AFTER set, the first that many bytes are read as usual, then
// every read fails with EIO. Counting bytes, not calls, keeps the point of
// failure where the test puts it, however the input arrives and whoever
// else reads.
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
using readfn = ssize_t (*)(int, void *, std::size_t);
readfn real;
std::size_t most = static_cast<std::size_t>(-1); // bytes one read may give
std::size_t left = static_cast<std::size_t>(-1); // bytes still to be read before the failure

std::size_t setting(const char *name, std::size_t otherwise)
{
    const char *s = std::getenv(name);
    return s != nullptr ? std::strtoul(s, nullptr, 10) : otherwise;
}
} // namespace

extern "C" ssize_t read(int fd, void *buf, std::size_t n)
{
    if (real == nullptr) {
        real = reinterpret_cast<readfn>(dlsym(RTLD_NEXT, "read"));
        most = setting("READ_MAX", most);
        left = setting("READ_FAIL_AFTER", left);
    }
    if (fd != 0)
        return real(fd, buf, n);
    if (left == 0) {
        errno = EIO;
        return -1;
    }
    n = n < most ? n : most;
    ssize_t r = real(fd, buf, n < left ? n : left);
    if (r > 0)
        left -= static_cast<std::size_t>(r);
    return r;
}
