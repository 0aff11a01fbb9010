// Reading and writing: reads and writes that wait out signals and a
// descriptor handed over with O_NONBLOCK, run-time failures, and the output.
#ifndef COLPICK_IO_H
#define COLPICK_IO_H

#include "buffers.h"

#include <cstddef>

// A run-time failure: "colpick: what: reason" on standard error, status 1.
[[noreturn]] void fail(const char *what, int err);

// Write all n bytes at p to fd; false, with errno set, on an error.
bool writeall(int fd, const char *p, std::size_t n);

// The output: lines gathered in outbuf, written out when it fills and
// whenever the input may wait. An engine writes through a cursor of its
// own, taken from at and given back, and makes room by flush for as much as
// it may write; where it cannot bound what a line writes, it writes the
// line's bytes through put.
class Output
{
  public:
    char *at = outbuf; // where the next byte goes

    // Where the room ends: up to writepast bytes more may be stored.
    static const char *end()
    {
        return outbuf + outsize;
    }

    // Write the complete lines before o and keep the line still being
    // gathered, unless it has grown past half the buffer; returns where the
    // kept part ends.
    char *flush(char *o);

    // Write n bytes from p at o, through flush when they do not fit, or
    // straight out when they are too many to gather.
    char *put(char *o, const char *p, std::size_t n);

    // Forget the output of a line that will not be finished, at o.
    static char *unfinished(char *o);

    // Write all the output before o.
    static void finish(const char *o);

  private:
    std::size_t part = 0; // where a line kept by flush starts: it holds no newline
};

// Read up to n bytes of standard input into b: how many, 0 at the end of
// the input, -1 on an error with errno set. The complete lines waiting in
// out go out first whenever the read might wait.
std::ptrdiff_t fill(Output &out, char *b, std::size_t n);

#endif
