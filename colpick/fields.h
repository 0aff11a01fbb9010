// The fields of the current line: the one locator that finds them, which
// the window and line engines share, and how they are written.
#ifndef COLPICK_FIELDS_H
#define COLPICK_FIELDS_H

#include "io.h"
#include "kernels.h"
#include "plan.h"
#include "scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
const char none[32] = {}; // where a missing field is: room for a copy of fixed size

// What an engine took of a block: where the line it left unfinished starts,
// and how many lines it wrote.
struct Taken {
    const char *rest;
    std::uint64_t lines;
};

// An engine is built apart for a few shapes of request, with the number of
// wanted fields W and of requests R made constants; 0 stands for any.
template <int N> constexpr int upto = N != 0 ? N : maxargs;

// What the locator and the writers read of the plan, copied into the
// engine's own locals: a byte stored through the output cursor might change
// anything in memory, and the plan would be read again after each.
template <int W, int R> struct Request {
    int wanted, requests;
    std::int32_t gap[upto<W> + 1];
    int slot[upto<R>];

    explicit Request(const Plan &p) : wanted(p.wanted), requests(p.requests)
    {
        for (int j = 0; j <= (W != 0 ? W : p.wanted); j++)
            gap[j] = p.gap[j];
        for (int i = 0; i < (R != 0 ? R : p.requests); i++)
            slot[i] = p.slot[i];
    }
};

// Where the current line's wanted fields are: field j of the wanted ones
// from start[j] to end[j], and past them one entry always empty, that of the
// requests that select nothing.
template <int W> struct Fields {
    const char *start[upto<W> + 1], *end[upto<W> + 1];

    explicit Fields(int wanted)
    {
        start[wanted] = end[wanted] = none;
    }
};

// Find the wanted fields of the line of len bytes at p, whose newline is at
// p + len, into f, a window at a time. The fields to pass over before the
// next wanted one are passed over all at once where a window holds fewer
// starts than that, and by drop where it holds more; a field that runs past
// its window is followed to its end by delim, and the search goes on from
// there. A field past the line's end is empty, at its newline. Most lines
// have every field wanted in their first window, nearly all in their first
// two.
template <const Kernels &K, int W, int R>
inline void locate(const Request<W, R> &rq, const char *p, std::size_t len, Fields<W> &f)
{
    const int n = W != 0 ? W : rq.wanted;
    const char *const nl = p + len;
    int j = 0;
    std::int32_t left = rq.gap[0]; // fields still to pass over before wanted field j
    std::uint64_t prev = 0;
    for (const char *w = p;;) {
        Span s = span(K.classify(w).s, static_cast<std::size_t>(nl - w), prev);
        std::uint64_t ls = s.st; // the starts not yet passed
#pragma GCC unroll 2
        for (; j < n; j++) {
            if (left > 0) {
                int c = popcount(ls);
                if (left >= c) {
                    if (s.nl != 0) { // the line ends first: this field and the rest are empty
                        for (; j < n; j++)
                            f.start[j] = f.end[j] = nl;
                        return;
                    }
                    left -= c;
                    ls = 0;
                    break;
                }
                ls = drop<K>(ls, left);
                left = 0;
            }
            std::uint64_t b = lowest(ls | s.nl); // the line's end, when no start is left
            std::uint64_t end = s.en & (0 - b);
            if (end == 0) // it starts past the window, or runs past it
                break;
            ls &= ls - 1;
            f.start[j] = w + ctz(b);
            f.end[j] = w + ctz(end);
            left = rq.gap[j + 1];
        }
        if (j == n)
            return;
        if (ls != 0) { // field j starts in the window and runs past it
            f.start[j] = w + ctz(ls);
            w = f.end[j] = delim<K>(w + 64);
            prev = 0;
            left = rq.gap[++j];
            if (j == n)
                return;
            continue;
        }
        prev = s.f >> 63;
        w += 64;
    }
}

// Write the field of n bytes at f and a space after it, into room made for
// them: most fields are at most 32 bytes, which one copy of fixed size
// writes with no branch on the length, which varies too much to predict.
// It reads and writes up to 31 bytes past the field, into the slack after
// every buffer.
inline char *putfield(char *o, const char *f, std::size_t n)
{
    std::memcpy(o, f, 32);
    for (std::size_t i = 32; i < n; i += 32)
        std::memcpy(o + i, f + i, 32);
    o += n;
    *o++ = ' ';
    return o;
}

// Entry j of a, of W + 1, by selects rather than an index, which would put
// a in memory.
template <int W> inline const char *pick(const char *const *a, int j)
{
    if constexpr (W != 1)
        return a[j];
    return j == 0 ? a[0] : a[1];
}

// Write the current line's fields in the order asked for, each followed by
// a space, into room made for them.
template <int W, int R> inline char *emit(char *o, const Request<W, R> &rq, const Fields<W> &f)
{
    const int r = R != 0 ? R : rq.requests;
#pragma GCC unroll 2
    for (int i = 0; i < r; i++) {
        const char *b = pick<W>(f.start, rq.slot[i]);
        o = putfield(o, b, static_cast<std::size_t>(pick<W>(f.end, rq.slot[i]) - b));
    }
    return o;
}

// End a line whose r fields have been written up to o: the space after the
// last is taken back, and a newline written when eol is set.
inline char *endline(char *o, int r, bool eol)
{
    if (r > 0)
        o--;
    if (eol)
        *o++ = '\n';
    return o;
}

// Write the current line, whose fields lie in the len bytes before its
// newline, and the newline when eol is set: where room for the most that
// it may write has not been made, room for what it does write, and where
// that is more than the buffer holds, each field through put.
template <int W, int R>
char *putline(Output &out, char *o, const Request<W, R> &rq, const Fields<W> &f, std::size_t len,
              bool eol)
{
    const int r = R != 0 ? R : rq.requests;
    auto room = static_cast<std::size_t>(Output::end() - o);
    if ((len + 1) * static_cast<std::size_t>(r) + 1 > room) {
        std::size_t exact = static_cast<std::size_t>(r) + 1;
        for (int i = 0; i < r; i++)
            exact += static_cast<std::size_t>(f.end[rq.slot[i]] - f.start[rq.slot[i]]);
        if (exact > room)
            o = out.flush(o);
        if (exact > static_cast<std::size_t>(Output::end() - o)) {
            for (int i = 0; i < r; i++) {
                if (i > 0)
                    *o++ = ' ';
                const char *b = f.start[rq.slot[i]];
                o = out.put(o, b, static_cast<std::size_t>(f.end[rq.slot[i]] - b));
            }
            if (eol)
                *o++ = '\n';
            return o;
        }
    }
    return endline(emit(o, rq, f), r, eol);
}
} // namespace

#endif
