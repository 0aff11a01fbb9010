// A read error on standard input at a chosen byte, for LD_PRELOAD: the first
// READFAIL_AFTER bytes of descriptor 0 are read as usual, then every read of
// it fails with EIO. Counting bytes, not calls, keeps the point of failure
// where the test puts it, however the input arrives and whoever else reads.
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <unistd.h>

namespace
{
using readfn = ssize_t (*)(int, void *, std::size_t);
readfn real;
std::size_t left; // bytes of descriptor 0 still to be read
} // namespace

extern "C" ssize_t read(int fd, void *buf, std::size_t n)
{
    if (real == nullptr) {
        real = reinterpret_cast<readfn>(dlsym(RTLD_NEXT, "read"));
        const char *s = std::getenv("READFAIL_AFTER");
        left = s != nullptr ? std::strtoul(s, nullptr, 10) : 0;
    }
    if (fd != 0)
        return real(fd, buf, n);
    if (left == 0) {
        errno = EIO;
        return -1;
    }
    ssize_t r = real(fd, buf, n < left ? n : left);
    if (r > 0)
        left -= static_cast<std::size_t>(r);
    return r;
}
