// Reading and writing: reads and writes that wait out signals and a
// descriptor handed over with O_NONBLOCK, and the output buffer, which the
// engines fill through a pointer of their own and hand back to flush.
#ifndef COLPICK_IO_H
#define COLPICK_IO_H

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace
{
constexpr std::size_t obsize = std::size_t{256} << 10; // output gathered before a write
constexpr std::size_t slack = 1024; // reads and writes past the end of each buffer

char ob[obsize + slack];
std::size_t on;   // bytes waiting in ob
std::size_t part; // the start of a line kept in ob by flush: it holds no newline
int rerr;         // errno of a failed read

[[noreturn]] void fail(const char *what, int err)
{
    std::fprintf(stderr, "colpick: %s: %s\n", what, std::strerror(err));
    std::exit(1);
}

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

// read(2) that waits out signals and an empty non-blocking descriptor: the
// bytes read, 0 at the end of input, or -1 with errno set.
ssize_t readin(int fd, char *buf, std::size_t n)
{
    for (;;) {
        ssize_t r = read(fd, buf, n);
        if (r >= 0)
            return r;
        if (errno != EINTR && !(again(errno) && await(fd, POLLIN)))
            return -1;
    }
}

// Write all n bytes at p the same way; false, with errno set, on an error.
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

void writeout(const char *p, std::size_t n)
{
    if (!writeall(1, p, n))
        fail("write error", errno);
}

// The line before the newline at q, or the start of [p, q).
inline const char *linestart(const char *p, const char *q)
{
    while (q > p && q[-1] != '\n')
        q--;
    return q;
}

// Write the complete lines gathered before o, and keep the line still being
// gathered, unless it has grown past half the buffer. Returns where the kept
// part ends. A line kept by the flush before is not searched again, nor
// moved when nothing is written: a long line written a little at a time,
// with a flush before every small read, costs no more than its length.
char *flush(const char *o)
{
    auto n = static_cast<std::size_t>(o - ob);
    auto k = static_cast<std::size_t>(linestart(ob + part, o) - ob);
    if (k == part) // no newline since: the line starts at ob
        k = 0;
    if (n - k > obsize / 2)
        k = n;
    if (k > 0) {
        writeout(ob, k);
        std::memmove(ob, ob + k, n - k);
    }
    part = n - k;
    return ob + part;
}

// Forget the output of a line that will not be finished.
char *unfinished(const char *o)
{
    return ob + (linestart(ob, o) - ob);
}

// Fill b with up to n bytes; 0 at the end of input or on a read error. The
// complete lines waiting in ob go out first whenever the read might wait.
std::size_t fill(char *b, std::size_t n)
{
    if (on > 0) {
        pollfd p = {0, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            on = static_cast<std::size_t>(flush(ob + on) - ob);
    }
    ssize_t r = readin(0, b, n);
    if (r < 0) {
        rerr = errno;
        return 0;
    }
    return static_cast<std::size_t>(r);
}

// Copy n bytes in whole 32-byte words, up to 31 bytes past both ends, into
// the slack that follows each buffer: a copy of fixed size has no branch on
// the length, and field lengths vary too much to predict.
inline void copy(char *d, const char *s, std::size_t n)
{
    for (std::size_t i = 0; i < n; i += 32)
        std::memcpy(d + i, s + i, 32);
}

// Write the field of n bytes at f and a space after it, into room that the
// caller has made: most fields are at most 32 bytes, which one copy of fixed
// size writes with no branch on the length.
inline char *putfield(char *o, const char *f, std::size_t n)
{
    std::memcpy(o, f, 32);
    if (n > 32)
        copy(o + 32, f + 32, n - 32);
    o += n;
    *o++ = ' ';
    return o;
}

// Write n bytes from p at o; past the room left, through flush.
char *put(char *o, const char *p, std::size_t n)
{
    if (static_cast<std::size_t>(o - ob) + n > obsize) {
        o = flush(o);
        if (n > obsize / 2) { // too long to gather: straight out
            writeout(ob, static_cast<std::size_t>(o - ob));
            writeout(p, n);
            part = 0;
            return ob;
        }
    }
    copy(o, p, n);
    return o + n;
}
} // namespace

#endif
