// Reading and writing, and the output: see io.h.
#include "io.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
// Wait until fd is ready for events; false, with errno set, if poll fails.
bool await(int fd, short events)
{
    pollfd p = {fd, events, 0};
    while (poll(&p, 1, -1) < 0)
        if (errno != EINTR)
            return false;
    return true;
}

// A descriptor handed to us with O_NONBLOCK set has nothing to give or no
// room: wait for it rather than fail, and leave its flags as they are.
bool again(int e)
{
#if EWOULDBLOCK != EAGAIN
    if (e == EWOULDBLOCK)
        return true;
#endif
    return e == EAGAIN;
}

void writeout(int fd, const char *p, std::size_t n)
{
    if (!writeall(fd, p, n))
        fail(nullptr, nullptr, 0, "write error", errno);
}
} // namespace

void fail(Output *out, const char *o, std::uint64_t line, const char *what, int err)
{
    if (out != nullptr) {
        const char *done = out->unfinished(const_cast<char *>(o));
        if (!writeall(out->fd, out->buf, static_cast<std::size_t>(done - out->buf)))
            line = 0, what = "write error", err = errno;
    }
    char where[32] = "";
    if (line != 0)
        std::snprintf(where, sizeof where, "line %" PRIu64 ": ", line);
    if (err != 0)
        std::fprintf(stderr, "colpick: %s%s: %s\n", where, what, std::strerror(err));
    else
        std::fprintf(stderr, "colpick: %s%s\n", where, what);
    std::exit(1);
}

std::size_t heldlimit()
{
    std::size_t most = std::size_t{1} << 30;
    long pages = sysconf(_SC_PHYS_PAGES), size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && size > 0 &&
        static_cast<unsigned long long>(pages) * static_cast<unsigned long long>(size) / 4 < most)
        most = static_cast<std::size_t>(static_cast<unsigned long long>(pages) *
                                        static_cast<unsigned long long>(size) / 4);
    rlimit r;
    if (getrlimit(RLIMIT_DATA, &r) == 0 && r.rlim_cur != RLIM_INFINITY && r.rlim_cur / 2 < most)
        most = static_cast<std::size_t>(r.rlim_cur / 2);
    return most < maxheld ? maxheld : most;
}

bool writeall(int fd, const char *p, std::size_t n)
{
    while (n > 0) {
        ssize_t r = write(fd, p, n);
        if (r >= 0) {
            p += r;
            n -= static_cast<std::size_t>(r);
        } else if (errno != EINTR && !(again(errno) && await(fd, POLLOUT))) {
            return false;
        }
    }
    return true;
}

// A line kept by the flush before is not searched again, nor moved when
// nothing is written: a long line written a little at a time, with a flush
// before every small read, costs no more than its length.
char *Output::flush(char *o)
{
    auto n = static_cast<std::size_t>(o - buf);
    auto k = static_cast<std::size_t>(linestart(buf + part, o, term) - buf);
    if (k == part) // no newline since: the line starts at buf
        k = 0;
    if (n - k > outsize / 2)
        k = n;
    if (k > 0) {
        writeout(fd, buf, k);
        std::memmove(buf, buf + k, n - k);
    }
    part = n - k;
    return buf + part;
}

char *Output::put(char *o, const char *p, std::size_t n)
{
    if (static_cast<std::size_t>(o - buf) + n > outsize) {
        o = flush(o);
        if (n > outsize / 2) {
            writeout(fd, buf, static_cast<std::size_t>(o - buf));
            writeout(fd, p, n);
            part = 0;
            return buf;
        }
    }
    std::memcpy(o, p, n);
    return o + n;
}

char *Output::unfinished(char *o) const
{
    return buf + (linestart(buf, o, term) - buf);
}

void Output::finish(const char *o)
{
    writeout(fd, buf, static_cast<std::size_t>(o - buf));
}

std::ptrdiff_t fill(Output &out, int fd, char *b, std::size_t n)
{
    if (out.at > out.buf) {
        pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            out.at = out.flush(out.at);
    }
    for (;;) {
        ssize_t r = read(fd, b, n);
        if (r >= 0 || (errno != EINTR && !(again(errno) && await(fd, POLLIN))))
            return r;
    }
}
