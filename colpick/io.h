// Reading and writing: reads and writes that wait out signals and a
// descriptor handed over with O_NONBLOCK, run-time failures, and the output.
#ifndef COLPICK_IO_H
#define COLPICK_IO_H

#include "buffers.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

class Output;

// colpick ends on a run-time failure here, and nowhere else, so that none
// loses output: every finished line gathered in out, those before o, goes
// out first (none where out is nullptr: before there is output, or when
// writing it is what failed), then one line on standard error, "colpick:
// line N: what: reason", without the line where line is 0 and without the
// reason where err is 0; and the status is 1.
[[noreturn]] void fail(Output *out, const char *o, std::uint64_t line, const char *what, int err);

// The most bytes a line's fields held for later output may take: a
// quarter of the machine's memory, or 1 GiB, whichever is smaller, and half
// the process's limit of data where it has one.
std::size_t heldlimit();

// Write all n bytes at p to fd; false, with errno set, on an error.
bool writeall(int fd, const char *p, std::size_t n);

// The start of the line that ends at q: just past the terminator term
// before q, or p when [p, q) holds none. memrchr goes back a vector at a time, where the
// C library has one for the processor: a line or field of many blocks is
// searched back whole.
inline const char *linestart(const char *p, const char *q, char term)
{
    const void *nl = memrchr(p, term, static_cast<std::size_t>(q - p));
    return nl != nullptr ? static_cast<const char *>(nl) + 1 : p;
}

// The output: lines gathered in the output buffer, written out when it fills and
// whenever the input may wait. An engine writes through a cursor of its
// own, taken from at and given back, and makes room by flush for as much as
// it may write; where it cannot bound what a line writes, it writes the
// line's bytes, its spaces and its newline through put.
//
// The bound the cursor keeps: wherever a line has been written whole, and
// wherever an engine gives the cursor back, it is at most end(). An engine
// may store up to writepast bytes past the room it made, but a line that
// ends past end() would leave the next one less than no room. Only the
// block engine, whose lines end inside its windows, passes end() between
// lines, by less than a window, and it brings the cursor back before it
// gives it back. bounded checks it in the builds with the
// sanitizers, which the tests run.
class Output
{
  public:
    char *const buf; // the output buffer, outsize bytes and the slack
    char *at = buf;  // where the next byte goes
    const int fd;    // where it is written

    Output(char *b, char t, int to) : buf(b), fd(to), term(t) {}

    // Where the room ends: up to writepast bytes more may be stored.
    const char *end() const
    {
        return buf + outsize;
    }

    // The room left before end() at o; none, never less, past it.
    std::size_t room(const char *o) const
    {
        return o < end() ? static_cast<std::size_t>(end() - o) : 0;
    }

    // A line ends, or the cursor is given back, at o: see the bound above.
    char *bounded(char *o) const
    {
#if defined(COLPICK_CHECKS) || defined(__SANITIZE_ADDRESS__)
        if (o > end()) {
            std::fprintf(stderr, "colpick: the output cursor is %td bytes past its bound\n",
                         o - end());
            std::abort();
        }
#endif
        return o;
    }

    // A line whose room was made for most bytes, written from begin to o:
    // an engine that works out what a line may write, before it writes it,
    // must not write more, which the same builds check.
    static char *within([[maybe_unused]] const char *begin, char *o,
                        [[maybe_unused]] std::size_t most)
    {
#if defined(COLPICK_CHECKS) || defined(__SANITIZE_ADDRESS__)
        if (static_cast<std::size_t>(o - begin) > most) {
            std::fprintf(stderr, "colpick: a line wrote %td bytes, past the %zu made room for\n",
                         o - begin, most);
            std::abort();
        }
#endif
        return o;
    }

    // Write the complete lines before o and keep the line still being
    // gathered, unless it has grown past half the buffer; returns where the
    // kept part ends.
    char *flush(char *o);

    // Write n bytes from p at o, through flush when they do not fit, or
    // straight out when they are too many to gather. The cursor it returns
    // is at most end(), wherever o was.
    char *put(char *o, const char *p, std::size_t n);

    // Where the finished lines before o end: the output of a line that
    // will not be finished is left out.
    char *unfinished(char *o) const;

    // Write all the output before o.
    void finish(const char *o);

  private:
    char term;            // ends each line written
    std::size_t part = 0; // where a line kept by flush starts: it holds no terminator
};

// Read up to n bytes of the input fd into b: how many, 0 at the end of the
// input, -1 on an error with errno set. The complete lines waiting in out
// go out first whenever the read might wait.
std::ptrdiff_t fill(Output &out, int fd, char *b, std::size_t n);

#endif
