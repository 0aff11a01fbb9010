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
#include <type_traits>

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
    // What joins the fields: joins bytes, the first up to 8 of them in
    // word, so that most are written by one store; the rest from join.
    std::uint64_t word = 0;
    const char *join;
    std::size_t joins;
    char term; // ends each line written
    bool only; // a line holding no separator writes nothing
    std::int32_t gap[upto<W> + 1];
    int slot[upto<R>];

    explicit Request(const Plan &p)
        : wanted(p.wanted), requests(p.requests), join(p.opt.join), joins(p.opt.joins),
          term(p.opt.seps.term), only(p.opt.only)
    {
        std::memcpy(&word, join, joins < 8 ? joins : 8);
        for (int j = 0; j <= (W != 0 ? W : p.wanted); j++)
            gap[j] = p.gap[j];
        for (int i = 0; i < (R != 0 ? R : p.requests); i++)
            slot[i] = p.slot[i];
    }

    // The most bytes a line of len bytes, its terminator counted, may
    // write: each request its field and what joins it to the next.
    std::size_t most(std::size_t len, int r) const
    {
        return (len + (joins > 0 ? joins : 1)) * static_cast<std::size_t>(r) + 1;
    }
};

// Where the current line's wanted fields are: field j of the wanted ones
// from start[j] to end[j], and past them one entry always empty, that of the
// requests that select nothing. Where W is a constant, the entries are set
// and read by selects rather than by an index, which would put them in
// memory: the locator and the writers then keep them in registers.
template <int W> struct Fields {
    const char *start[upto<W> + 1], *end[upto<W> + 1];

    explicit Fields(int wanted)
    {
        for (int j = 0; j <= wanted; j++)
            start[j] = end[j] = none;
    }

    void set(int j, const char *b, const char *e)
    {
        if constexpr (W == 1) {
            start[0] = b, end[0] = e; // j is 0, the only wanted field
        } else if constexpr (W == 2) {
            if (j == 0)
                start[0] = b, end[0] = e;
            else
                start[1] = b, end[1] = e;
        } else {
            start[j] = b, end[j] = e;
        }
    }

    static const char *of(const char *const *a, int j)
    {
        if constexpr (W == 1)
            return j == 0 ? a[0] : a[1];
        else if constexpr (W == 2)
            return j == 0 ? a[0] : j == 1 ? a[1] : a[2];
        else
            return a[j];
    }
    const char *startof(int j) const
    {
        return of(start, j);
    }
    const char *endof(int j) const
    {
        return of(end, j);
    }
};

// Where the locator is in a line: the wanted field it looks for next, and
// the fields still to pass over before it.
struct Place {
    int j;
    std::int32_t left;
};

// Find the wanted fields from at.j on in the window at w, whose span is s,
// into f, up to the first that starts past the window or runs past it: n of
// them, and the line's newline at nl. The fields to pass over before the
// next are passed over all at once where the window holds fewer starts than
// that, and by drop where it holds more; a field past the line's end is
// empty, at its newline. Returns the starts left: when any, field at.j
// starts at the lowest and runs past the window.
template <const Kernels &K, int W, int R>
[[gnu::always_inline]] inline std::uint64_t find(const Request<W, R> &rq, int n, const char *w,
                                                 const Span &s, const char *nl, Place &at,
                                                 Fields<W> &f)
{
    std::uint64_t ls = s.st; // the starts not yet passed
#pragma GCC unroll 2
    for (int j = at.j; j < n; j++) {
        if (at.left > 0) {
            int c = popcount(ls);
            if (at.left >= c) {
                if (s.nl != 0) { // the line ends first: this field and the rest are empty
                    for (; j < n; j++)
                        f.set(j, nl, nl);
                    at.j = n;
                    return 0;
                }
                at.left -= c;
                at.j = j;
                return 0;
            }
            ls = drop<K>(ls, at.left);
            at.left = 0;
        }
        std::uint64_t b = lowest(ls | s.nl); // the line's end, when no start is left
        std::uint64_t end = s.en & (0 - b);
        if (end == 0) { // it starts past the window, or runs past it
            at.j = j;
            return ls;
        }
        ls &= ls - 1;
        f.set(j, w + ctz(b), w + ctz(end));
        at.left = rq.gap[j + 1];
    }
    at.j = n;
    return 0;
}

// Find the wanted fields of the line of len bytes at p, whose newline is at
// p + len, into f, a window at a time; sp holds the spaces of its first
// window. A field that runs past its window is followed to its end by
// delim, and the search goes on from there. Most lines have every field
// wanted in their first window, nearly all in their first two.
template <const Kernels &K, class Rule, int W, int R>
[[gnu::always_inline]] inline void locate(Rule rule, const Request<W, R> &rq, const char *p,
                                          std::size_t len, std::uint64_t sp, Fields<W> &f)
{
    const int n = W != 0 ? W : rq.wanted;
    const char *const nl = p + len;
    Place at = {0, rq.gap[0]};
    Span s = Rule::linespan(sp, len, Rule::linecarry);
    std::uint64_t ls = find<K>(rq, n, p, s, nl, at, f);
    for (const char *w = p; at.j < n;) {
        std::uint64_t carry = Rule::carried(s);
        if (ls != 0) { // field at.j starts in the window and runs past it
            const char *b = w + ctz(ls);
            w = delim<K>(rule, w + 64);
            f.set(at.j, b, w);
            carry = 0; // w is the separator or terminator that ends it
            at.left = rq.gap[++at.j];
            if (at.j == n)
                return;
        } else {
            w += 64;
        }
        s = Rule::linespan(classifier<K, Rule>(w, rule.sep, rule.alt, rule.term).s,
                           static_cast<std::size_t>(nl - w), carry);
        ls = find<K>(rq, n, w, s, nl, at, f);
    }
}

// Whether the line of len bytes at p, whose first window's separators are
// sp, holds a separator: most lines that do show it in their first window.
template <const Kernels &K, class Rule>
inline bool separated(Rule rule, const char *p, std::size_t len, std::uint64_t sp)
{
    if ((sp & below(len)) != 0)
        return true;
    for (std::size_t at = 64; at < len; at += 64)
        if ((classifier<K, Rule>(p + at, rule.sep, rule.alt, rule.term).s & below(len - at)) != 0)
            return true;
    return false;
}

// Write the field of n bytes at f and what joins it to the next, into room
// made for them, in copies of 32 bytes, with no branch on the length, which
// varies too much to predict, where it fits one, as most fields do. It
// reads and writes up to 31 bytes past the field, into the slack after
// every buffer, and up to 8 past what joins it.
template <int W, int R>
[[gnu::always_inline]] inline char *putfield(char *o, const Request<W, R> &rq, const char *f,
                                             std::size_t n)
{
    std::memcpy(o, f, 32);
    for (std::size_t i = 32; i < n; i += 32)
        std::memcpy(o + i, f + i, 32);
    o += n;
    std::memcpy(o, &rq.word, 8);
    if (rq.joins > 8)
        std::memcpy(o, rq.join, rq.joins);
    return o + rq.joins;
}

// Write the field of request i, n bytes at f, after what joins it to the
// one before, through put: where room for a line's output cannot be made
// at once. Both go through put, so that the cursor keeps its bound
// whatever falls at the buffer's end.
template <int W, int R>
inline char *putchecked(Output &out, char *o, const Request<W, R> &rq, int i, const char *f,
                        std::size_t n)
{
    if (i > 0)
        o = out.put(o, rq.join, rq.joins);
    return out.put(o, f, n);
}

// Write the current line's fields in the order asked for, each followed by
// what joins it to the next, into room made for them.
template <int W, int R>
[[gnu::always_inline]] inline char *emit(char *o, const Request<W, R> &rq, const Fields<W> &f)
{
    const int r = R != 0 ? R : rq.requests;
#pragma GCC unroll 2
    for (int i = 0; i < r; i++) {
        const char *b = f.startof(rq.slot[i]);
        o = putfield(o, rq, b, static_cast<std::size_t>(f.endof(rq.slot[i]) - b));
    }
    return o;
}

// End a line whose r fields have been written up to o: what joins the last
// is taken back, and the terminator written when eol is set.
template <int W, int R>
[[gnu::always_inline]] inline char *endline(char *o, const Request<W, R> &rq, int r, bool eol)
{
    if (r > 0)
        o -= rq.joins;
    if (eol)
        *o++ = rq.term;
    return Output::bounded(o);
}

// Write the current line, whose fields lie in the len bytes before its
// terminator, and the terminator when eol is set: where room for the most
// that it may write has not been made, room for what it does write, and
// where that is more than the buffer holds, each field through put. Few
// fields are handed over by value, so that the caller's stay in registers.
template <int W, int R>
char *putline(Output &out, char *o, const Request<W, R> &rq,
              std::conditional_t<W != 0, Fields<W>, const Fields<W> &> f, std::size_t len, bool eol)
{
    const int r = R != 0 ? R : rq.requests;
    const std::size_t room = Output::room(o);
    if (rq.most(len, r) > room) {
        std::size_t exact = static_cast<std::size_t>(r) * rq.joins + 1;
        for (int i = 0; i < r; i++)
            exact += static_cast<std::size_t>(f.endof(rq.slot[i]) - f.startof(rq.slot[i]));
        if (exact > room)
            o = out.flush(o);
        if (exact > Output::room(o)) {
            for (int i = 0; i < r; i++) {
                const char *b = f.startof(rq.slot[i]);
                o = putchecked(out, o, rq, i, b, static_cast<std::size_t>(f.endof(rq.slot[i]) - b));
            }
            if (eol)
                o = out.put(o, &rq.term, 1);
            return Output::bounded(o);
        }
    }
    return endline(emit(o, rq, f), rq, r, eol);
}

// Take the line of len bytes at p, whose first window's separators are sp,
// by the locator: its fields written, unless the options ask for lines
// holding a separator and it holds none.
template <const Kernels &K, class Rule, int W, int R>
inline char *takeline(Rule rule, Output &out, char *o, const Request<W, R> &rq, const char *p,
                      std::size_t len, std::uint64_t sp, Fields<W> &f, bool eol)
{
    if (rq.only && !separated<K>(rule, p, len, sp))
        return o;
    locate<K>(rule, rq, p, len, sp, f);
    return putline(out, o, rq, f, len, eol);
}

} // namespace

#endif
