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
// How a line is written beside its fields: what joins them, joins bytes,
// the first up to 8 of them in word, so that most are written by one store,
// and the rest from join; the terminator that ends the line; and whether a
// line holding no separator is written at all. The engines keep it in a
// local of their own, which no store through the output cursor can change.
// Where General is clear, one byte joins the fields and every line is
// written, as with no option, -d, -w and -z: the engines built for it write
// the byte as the lines' own, with nothing to count or test.
template <bool General> struct Layout {
    std::uint64_t word = 0;
    const char *join;
    std::size_t joins;
    char first, term;
    bool only;

    explicit Layout(const Options &o)
        : join(o.join), joins(General ? o.joins : 1), first(o.join[0]), term(o.seps.term),
          only(General && o.only)
    {
        std::memcpy(&word, join, joins < 8 ? joins : 8);
    }

    // Whether lines are left out that hold no separator: never, where
    // General is clear.
    [[gnu::always_inline]] bool filters() const
    {
        return General && only;
    }

    // Whether a line whose separators are seps is left out.
    [[gnu::always_inline]] bool dropped(std::uint64_t seps) const
    {
        return filters() && seps == 0;
    }
};

// Whether the options need the engines built for any layout.
inline bool general(const Options &o)
{
    return o.joins != 1 || o.only;
}

template <int W, int R, bool G = true> struct Request {
    int wanted, requests;
    Layout<G> lay;
    std::int32_t gap[upto<W> + 1];
    int slot[upto<R>];

    explicit Request(const Plan &p) : wanted(p.wanted), requests(p.requests), lay(p.opt)
    {
        for (int j = 0; j <= (W != 0 ? W : p.wanted); j++)
            gap[j] = p.gap[j];
        for (int i = 0; i < (R != 0 ? R : p.requests); i++)
            slot[i] = p.slot[i];
    }

    // The most bytes a line of len bytes, its terminator counted, may
    // write: each request its field and what joins it to the next.
    std::size_t most(std::size_t len, int r) const
    {
        return (len + joinroom(lay.joins)) * static_cast<std::size_t>(r) + 1;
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
template <const Kernels &K, int W, int R, bool G>
[[gnu::always_inline]] inline std::uint64_t find(const Request<W, R, G> &rq, int n, const char *w,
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
template <const Kernels &K, class Rule, int W, int R, bool G>
[[gnu::always_inline]] inline void locate(Rule rule, const Request<W, R, G> &rq, const char *p,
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

// Write what joins a field to the next at o, 8 bytes at a time: one store
// for most, and no call, which would cost the engines' loops their
// registers. It writes up to 7 bytes past it.
template <bool G> [[gnu::always_inline]] inline char *putjoin(char *o, const Layout<G> &lay)
{
    if constexpr (!G) {
        *o = lay.first;
        return o + 1;
    }
    std::memcpy(o, &lay.word, 8);
    for (std::size_t i = 8; i < lay.joins; i += 8)
        std::memcpy(o + i, lay.join + i, 8);
    return o + lay.joins;
}

// Write the field of n bytes at f and what joins it to the next, into room
// made for them, in copies of 32 bytes, with no branch on the length, which
// varies too much to predict, where it fits one, as most fields do. It
// reads and writes up to 31 bytes past the field, into the slack after
// every buffer.
template <bool G>
[[gnu::always_inline]] inline char *putfield(char *o, const Layout<G> &lay, const char *f,
                                             std::size_t n)
{
    std::memcpy(o, f, 32);
    for (std::size_t i = 32; i < n; i += 32)
        std::memcpy(o + i, f + i, 32);
    o += n;
    return putjoin(o, lay);
}

// Write the field of request i, n bytes at f, after what joins it to the
// one before, through put: where room for a line's output cannot be made
// at once. Both go through put, so that the cursor keeps its bound
// whatever falls at the buffer's end.
template <bool G>
inline char *putchecked(Output &out, char *o, const Layout<G> &lay, int i, const char *f,
                        std::size_t n)
{
    if (i > 0)
        o = out.put(o, lay.join, lay.joins);
    return out.put(o, f, n);
}

// Write the current line's fields in the order asked for, each followed by
// what joins it to the next, into room made for them.
template <int W, int R, bool G>
[[gnu::always_inline]] inline char *emit(char *o, const Request<W, R, G> &rq, const Layout<G> &lay,
                                         const Fields<W> &f)
{
    const int r = R != 0 ? R : rq.requests;
#pragma GCC unroll 2
    for (int i = 0; i < r; i++) {
        const char *b = f.startof(rq.slot[i]);
        o = putfield(o, lay, b, static_cast<std::size_t>(f.endof(rq.slot[i]) - b));
    }
    return o;
}

// End a line whose r fields have been written up to o: what joins the last
// is taken back, and the terminator written when eol is set.
template <bool G>
[[gnu::always_inline]] inline char *endline(const Output &out, char *o, const Layout<G> &lay, int r,
                                            bool eol)
{
    if (r > 0)
        o -= lay.joins;
    if (eol)
        *o++ = lay.term;
    return out.bounded(o);
}

// Write the current line, whose fields lie in the len bytes before its
// terminator, and the terminator when eol is set: where room for the most
// that it may write has not been made, room for what it does write, and
// where that is more than the buffer holds, each field through put. Few
// fields are handed over by value, so that the caller's stay in registers.
template <int W, int R, bool G>
char *putline(Output &out, char *o, const Request<W, R, G> &rq,
              std::conditional_t<W != 0, Fields<W>, const Fields<W> &> f, std::size_t len, bool eol)
{
    const int r = R != 0 ? R : rq.requests;
    const Layout<G> lay = rq.lay;
    const std::size_t room = out.room(o);
    if (rq.most(len, r) > room) {
        std::size_t exact = static_cast<std::size_t>(r) * lay.joins + 1;
        for (int i = 0; i < r; i++)
            exact += static_cast<std::size_t>(f.endof(rq.slot[i]) - f.startof(rq.slot[i]));
        if (exact > room)
            o = out.flush(o);
        if (exact > out.room(o)) {
            for (int i = 0; i < r; i++) {
                const char *b = f.startof(rq.slot[i]);
                o = putchecked(out, o, lay, i, b,
                               static_cast<std::size_t>(f.endof(rq.slot[i]) - b));
            }
            if (eol)
                o = out.put(o, &lay.term, 1);
            return out.bounded(o);
        }
    }
    return endline(out, emit(o, rq, lay, f), lay, r, eol);
}

// Take the line of len bytes at p, whose first window's separators are sp,
// by the locator: its fields written, unless the options ask for lines
// holding a separator and it holds none.
template <const Kernels &K, class Rule, int W, int R, bool G>
inline char *takeline(Rule rule, Output &out, char *o, const Request<W, R, G> &rq, const char *p,
                      std::size_t len, std::uint64_t sp, Fields<W> &f, bool eol)
{
    if (rq.lay.filters() && !separated<K>(rule, p, len, sp))
        return o;
    locate<K>(rule, rq, p, len, sp, f);
    return putline(out, o, rq, f, len, eol);
}

} // namespace

#endif
