// The fields of the current line: the locator that finds the wanted ones,
// which the window and line engines share, the finder of the picks of a
// list of -f, which the list engine and the stream engine's lines held
// whole share, and how both are written.
#ifndef COLPICK_FIELDS_H
#define COLPICK_FIELDS_H

#include "io.h"
#include "kernels.h"
#include "kernelset.h"
#include "plan.h"
#include "rule.h"
#include "scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace
{
const char none[32] = {}; // where a missing field is: room for a copy of fixed size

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

    // Whether a line is left out, by whether it holds a separator: the one
    // place -s is said, which every engine asks.
    [[gnu::always_inline]] bool leaves(bool separated) const
    {
        return filters() && !separated;
    }

    // The same for a line whose separators are seps.
    [[gnu::always_inline]] bool dropped(std::uint64_t seps) const
    {
        return leaves(seps != 0);
    }
};

// Whether the options need the engines built for any layout.
inline bool general(const Options &o)
{
    return o.joins != 1 || o.only;
}

// Whether the engines built for one separating byte (onebyte in rule.h) may
// take the plan: field numbers, not a list, one byte separating them, one
// byte joining them, and every line written. Each asks for more of its own.
inline bool onebyteplan(const Plan &p)
{
    return !p.listed && !general(p.opt) && p.opt.seps.alt == p.opt.seps.sep;
}

template <int W, int R, bool G = true> struct LinePlan {
    int wanted, requests;
    Layout<G> lay;
    std::int32_t gap[upto<W> + 1];
    int slot[upto<R>];

    explicit LinePlan(const Plan &p) : wanted(p.wanted), requests(p.requests), lay(p.opt)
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
[[gnu::always_inline]] inline std::uint64_t find(const LinePlan<W, R, G> &rq, int n, const char *w,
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
[[gnu::always_inline]] inline void locate(Rule rule, const LinePlan<W, R, G> &rq, const char *p,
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
        s = Rule::linespan(classifier<K, Rule>(w, rule.sep, rule.alt, rule.term).seps,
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
        if ((classifier<K, Rule>(p + at, rule.sep, rule.alt, rule.term).seps & below(len - at)) !=
            0)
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

// Write the n bytes at f into room made for them, in copies of Word bytes,
// with no branch on the length, which varies too much to predict, where it
// fits one, as most fields do: 32 bytes, or 64 where fields are often
// longer, as quoted ones are. It reads and writes up to Word - 1 bytes past
// them, into the slack after every buffer.
template <std::size_t Word = 32>
[[gnu::always_inline]] inline char *putspan(char *o, const char *f, std::size_t n)
{
    static_assert(Word <= writepast && Word <= readpast, "within the buffers' slack");
    std::memcpy(o, f, Word);
    for (std::size_t i = Word; i < n; i += Word)
        std::memcpy(o + i, f + i, Word);
    return o + n;
}

// Write the field of n bytes at f and what joins it to the next.
template <bool G>
[[gnu::always_inline]] inline char *putfield(char *o, const Layout<G> &lay, const char *f,
                                             std::size_t n)
{
    return putjoin(putspan(o, f, n), lay);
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
[[gnu::always_inline]] inline char *emit(char *o, const LinePlan<W, R, G> &rq, const Layout<G> &lay,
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
char *putline(Output &out, char *o, const LinePlan<W, R, G> &rq,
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
inline char *putlocated(Rule rule, Output &out, char *o, const LinePlan<W, R, G> &rq, const char *p,
                        std::size_t len, std::uint64_t sp, Fields<W> &f, bool eol)
{
    if (rq.lay.filters() && rq.lay.leaves(separated<K>(rule, p, len, sp)))
        return o;
    locate<K>(rule, rq, p, len, sp, f);
    return putline(out, o, rq, f, len, eol);
}

// Lists of -f: the picks of a line found by a finder that goes forward
// from its start and back from its end, and written with their ranges.

// How the bytes of a range are written, which are its fields and the
// separators between them: as they lie, where the one byte that separates
// them joins them too (-d); with each run of separators made one space,
// where a space joins them (the default rule, and -w); and otherwise field
// by field, with what joins them between.
enum class Ranges { verbatim, squeezed, joined };

inline Ranges rangeway(const Options &o)
{
    if (o.joins != 1 || o.join[0] != o.seps.sep)
        return Ranges::joined;
    return o.seps.each ? Ranges::verbatim : Ranges::squeezed;
}

// What the list engine reads of the plan, in locals of its own.
struct Listed {
    int requests;
    Layout<true> lay;
    Ranges way;
    bool complement;
    Pick pick[maxargs];

    explicit Listed(const Plan &p)
        : requests(p.requests), lay(p.opt), way(rangeway(p.opt)), complement(p.opt.complement)
    {
        std::memcpy(pick, p.pick, sizeof pick);
    }
};

// The most that lines of len bytes in all, terminators counted, may write
// by the list ls: each request all of a line, a range grown by its joins,
// and each request what joins it and the line its terminator.
inline std::uint64_t listroom(const Listed &ls, std::size_t len)
{
    std::uint64_t per = 1;
    for (int i = 0; i < ls.requests; i++)
        per += (ls.pick[i].range ? joinroom(ls.lay.joins) : 1) + ls.lay.joins;
    return static_cast<std::uint64_t>(len) * per;
}

// A field found: where it starts, the window that holds its start, laid
// out from the line's start, and that window's separators and the ends of
// fields in it from the field's start on, so that neither its end nor a
// range from it need the window's masks again.
struct Found {
    const char *at, *w;
    std::uint64_t seps, ends;
};

// The current line of the list engine: the bytes from p to its terminator
// at nl, and whether it ends in an empty field that has no start in the
// masks (Rule::trailing). Fields are found by where they start: nl for that
// empty field, and nullptr for a field the line does not have. Each search
// keeps the window it stopped in, so that the next one for a field beyond
// it goes on from there: items in order, or repeated, cost the line once,
// however many there are.
template <const Kernels &K, class Rule> struct Line {
    Rule rule;
    const char *p, *nl;
    bool trail;
    const char *ahead = p;      // where the last search forward stopped
    std::int64_t before = 0;    // the starts before it
    const char *back = nullptr; // where the last search back stopped, if any
    std::int64_t after = 0;     // the starts past it

    // The span of the window at w, which takes its carry from the byte
    // before it, or the line's start: windows are laid out from the line's
    // start, and each may be reached from either end.
    [[gnu::always_inline]] Span at(const char *w, std::uint64_t &seps) const
    {
        seps = classifier<K, Rule>(w, rule.sep, rule.alt, rule.term).seps;
        return Rule::linespan(seps, static_cast<std::size_t>(nl - w),
                              w == p ? Rule::linecarry : rule.after(w[-1]));
    }

    // The field that starts at bit b of the window at w, of span s.
    [[gnu::always_inline]] static Found field(const char *w, std::uint64_t seps, const Span &s,
                                              int b)
    {
        return {w + b, w, seps, s.en & ~below(static_cast<std::size_t>(b))};
    }

    // Field n, from 1: the starts before it are passed over a window at a
    // time.
    [[gnu::always_inline]] Found forward(std::int64_t n)
    {
        if (n < 1)
            return {nullptr, nullptr, 0, 0};
        if (n - 1 < before)
            ahead = p, before = 0;
        for (;; ahead += 64) {
            std::uint64_t seps;
            Span s = at(ahead, seps);
            int c = popcount(s.st);
            std::int64_t left = n - 1 - before; // starts still to pass over
            if (left < c)
                return field(ahead, seps, s, ctz(drop<K>(s.st, static_cast<int>(left))));
            if (s.nl != 0)
                return left == c && trail ? Found{nl, ahead, seps, s.nl}
                                          : Found{nullptr, nullptr, 0, 0};
            before += c;
        }
    }

    // Field k places before the last: the starts after it are passed over
    // from the line's end, a window at a time.
    [[gnu::always_inline]] Found backward(std::int64_t k)
    {
        std::int64_t wanted = k + 1 - trail; // its start, counted from the last
        if (wanted == 0 || nl == p)          // the empty field at the terminator, or none
            return {wanted == 0 ? nl : nullptr, nl, 0, 1};
        if (back == nullptr || wanted <= after)
            back = p + ((static_cast<std::size_t>(nl - p) - 1) & ~std::size_t{63}), after = 0;
        for (;; back -= 64) {
            std::uint64_t seps;
            Span s = at(back, seps);
            int c = popcount(s.st);
            if (wanted - after <= c)
                return field(back, seps, s, highest<K>(s.st, static_cast<int>(wanted - after), c));
            if (back == p)
                return {nullptr, nullptr, 0, 0};
            after += c;
        }
    }

    // The line's number of fields: every start, and the empty field trailing.
    std::int64_t fields() const
    {
        std::int64_t n = trail;
        for (const char *w = p;; w += 64) {
            std::uint64_t seps;
            const Span s = at(w, seps);
            n += popcount(s.st);
            if (s.nl != 0)
                return n;
        }
    }

    // The byte past the field f: in its window, or searched for past it.
    [[gnu::always_inline]] const char *end(const Found &f) const
    {
        return f.ends != 0 ? f.w + ctz(f.ends) : delim<K>(rule, f.w + 64);
    }
};

// What a request gives on the current line: the bytes from b to e, of a
// field, empty where the line has none, or of a range, when range is set;
// and nothing at all, where a range covers no field of the line (slot
// clear).
struct Picked {
    const char *b, *e;
    bool slot, range;
    const char *w; // the window of b, whose separators are seps, for a range
    std::uint64_t seps;
};

// What request k gives on line l. A range's ends are clamped to the line:
// one before the first field to the first, one past the last to the last.
template <const Kernels &K, class Rule>
[[gnu::always_inline]] inline Picked resolve(Line<K, Rule> &l, const Pick &k)
{
    const Picked nothing = {none, none, false, true, none, 0};
    if (!k.range) {
        const Found f = k.lo.fromend ? l.backward(k.lo.n) : l.forward(k.lo.n);
        return f.at != nullptr ? Picked{f.at, l.end(f), true, false, f.w, f.seps}
                               : Picked{none, none, true, false, none, 0};
    }
    Found a = k.lo.fromend ? l.backward(k.lo.n) : l.forward(k.lo.n);
    if (a.at == nullptr && k.lo.fromend)
        a = l.forward(1); // every line has a first field
    if (a.at == nullptr)
        return nothing;
    if (k.hi.fromend && k.hi.n == 0) // to the last
        return {a.at, l.nl, true, true, a.w, a.seps};
    const Found z = k.hi.fromend ? l.backward(k.hi.n) : l.forward(k.hi.n);
    if (z.at == nullptr)
        return k.hi.fromend ? nothing : Picked{a.at, l.nl, true, true, a.w, a.seps};
    return z.at < a.at ? nothing : Picked{a.at, l.end(z), true, true, a.w, a.seps};
}

// The fields from lo to hi that pick k names on a line of nf fields, its
// ends clamped as resolve clamps them; false where it names none.
inline bool names(const Pick &k, std::int64_t nf, std::int64_t &lo, std::int64_t &hi)
{
    auto on = [nf](const Endpoint &e) { return e.fromend ? nf - e.n : std::int64_t{e.n}; };
    lo = on(k.lo), hi = on(k.hi);
    if (k.range)
        lo = lo < 1 ? 1 : lo, hi = hi > nf ? nf : hi;
    return lo >= 1 && lo <= hi && hi <= nf;
}

// Write the n bytes at f: through put where Checked is set, and otherwise
// into room made for them, short ones in one copy of 32 bytes.
template <bool Checked>
[[gnu::always_inline]] inline char *putbytes(Output &out, char *o, const char *f, std::size_t n)
{
    if constexpr (Checked)
        return out.put(o, f, n);
    std::memcpy(o, f, n <= 32 ? 32 : n);
    return o + n;
}

template <bool Checked>
[[gnu::always_inline]] inline char *putjoins(Output &out, char *o, const Layout<true> &lay)
{
    if constexpr (Checked)
        return out.put(o, lay.join, lay.joins);
    return putjoin(o, lay);
}

// Write the range from a to e, fields and the runs of separators between
// them, with each run made one space: a window at a time, copied whole
// where no separator follows one, and compacted where one does. The
// windows are the line's, from w, the one that holds a, whose separators,
// seps, its search found. It stores up to 64 bytes past what it writes.
template <const Kernels &K, class Rule>
inline char *squeeze(Rule rule, char *o, const char *a, const char *e, const char *w,
                     std::uint64_t seps)
{
    std::uint64_t last = 0; // the byte before the window is a separator
    for (std::uint64_t from = ~below(static_cast<std::size_t>(a - w)); w < e; w += 64) {
        auto left = static_cast<std::size_t>(e - w);
        std::uint64_t in = below(left) & from;
        std::uint64_t s = seps & in;
        std::uint64_t twice = s & (s << 1 | last), keep = in & ~twice;
        last = s >> 63;
        char *begin = o;
        if (twice == 0)
            std::memcpy(o, w + ctz(in | std::uint64_t{1} << 63), 64);
        else
            K.compact(o, w, keep);
        o += popcount(keep);
        from = ~std::uint64_t{0};
        if (w + 64 < e)
            seps = classifier<K, Rule>(w + 64, rule.sep, rule.alt, rule.term).seps;
        // under -w, the separator kept of each run may be a tab: it is
        // written as the space that joins, where the kept bytes put it
        if constexpr (Rule::two)
            for (std::uint64_t k = s & keep; k != 0; k &= k - 1)
                begin[popcount(keep & (lowest(k) - 1))] = rule.sep;
    }
    return o;
}

// Write the range from a to e field by field, each separator, or each run
// of them, replaced by what joins the fields: the fields' starts and ends
// are the rule's, from the masks of a window at a time, so that a field
// costs a copy and no search. A start and an end alternate along the
// range, which starts as a line does, with a field.
template <const Kernels &K, class Rule, bool Checked>
inline char *rejoin(Rule rule, Output &out, char *o, const Layout<true> &lay, const char *a,
                    const char *e)
{
    const char *from = a; // the start of the field being written
    bool between = true;  // a field's start comes next, not its end
    std::uint64_t carry = Rule::linecarry;
    for (const char *w = a; w < e; w += 64) {
        std::uint64_t in = below(static_cast<std::size_t>(e - w));
        Span s =
            Rule::span(classifier<K, Rule>(w, rule.sep, rule.alt, rule.term).seps, in, 0, carry);
        carry = Rule::carried(s);
        s.en &= in; // the byte past the range ends its last field, which goes on to e
        for (;;) {
            if (between) {
                if (s.st == 0)
                    break;
                from = w + ctz(s.st);
                s.st &= s.st - 1;
                between = false;
            }
            if (s.en == 0)
                break;
            const char *end = w + ctz(s.en);
            s.en &= s.en - 1;
            o = putbytes<Checked>(out, o, from, static_cast<std::size_t>(end - from));
            o = putjoins<Checked>(out, o, lay);
            between = true;
        }
    }
    // the last field runs to e, unless it is the empty one trailing
    // separators open
    return between ? o : putbytes<Checked>(out, o, from, static_cast<std::size_t>(e - from));
}

// Write the range g, from g.b to g.e, as the way of the options says.
template <const Kernels &K, class Rule, bool Checked>
inline char *putrange(Rule rule, Output &out, char *o, const Listed &ls, const Picked &g)
{
    const char *a = g.b, *e = g.e;
    if (ls.way == Ranges::verbatim)
        return putbytes<Checked>(out, o, a, static_cast<std::size_t>(e - a));
    if (!Checked && ls.way == Ranges::squeezed)
        return squeeze<K>(rule, o, a, e, g.w, g.seps);
    return rejoin<K, Rule, Checked>(rule, out, o, ls.lay, a, e);
}

// Write what the n requests gave, got, in their slots, and the terminator
// term when eol is set.
template <const Kernels &K, class Rule, bool Checked>
[[gnu::always_inline]] inline char *putgot(Rule rule, Output &out, char *o, const Listed &ls,
                                           const Picked *got, int n, bool eol)
{
    int slots = 0;
    for (int i = 0; i < n; i++) {
        if (!got[i].slot)
            continue;
        if (slots++ > 0)
            o = putjoins<Checked>(out, o, ls.lay);
        o = got[i].range ? putrange<K, Rule, Checked>(rule, out, o, ls, got[i])
                         : putbytes<Checked>(out, o, got[i].b,
                                             static_cast<std::size_t>(got[i].e - got[i].b));
    }
    if (eol && Checked)
        o = out.put(o, &ls.lay.term, 1);
    else if (eol)
        *o++ = ls.lay.term;
    return out.bounded(o);
}

// putgot through put, for what the buffer cannot hold at once: rare, and
// built apart.
template <const Kernels &K, class Rule>
[[gnu::noinline]] char *putthrough(Rule rule, Output &out, char *o, const Listed &ls,
                                   const Picked *got, int n, bool eol)
{
    return putgot<K, Rule, true>(rule, out, o, ls, got, n, eol);
}

// Write what the n requests gave, got, of which most bytes at most, and the
// terminator when eol is set: where Roomy is clear, room is made for them,
// and where it cannot be, each goes through put.
template <const Kernels &K, class Rule, bool Roomy>
[[gnu::always_inline]] inline char *putmost(Rule rule, Output &out, char *o, const Listed &ls,
                                            const Picked *got, int n, std::uint64_t most, bool eol)
{
    if (!Roomy && most > out.room(o))
        o = out.flush(o);
    if (!Roomy && most > out.room(o))
        return putthrough<K>(rule, out, o, ls, got, n, eol);
    return Output::within(o, putgot<K, Rule, false>(rule, out, o, ls, got, n, eol),
                          static_cast<std::size_t>(most));
}

// The runs of fields, from 1, of a line of nf fields that no pick of the
// list names, which --complement writes: run i from first[i] to last[i].
// Returns how many, at most one more than the picks.
inline int unnamedruns(const Listed &ls, std::int64_t nf, std::int64_t *first, std::int64_t *last)
{
    std::int64_t lo[maxargs + 1], hi[maxargs + 1];
    int n = 0; // the fields named, kept in the order of their first
    for (int i = 0; i < ls.requests; i++) {
        std::int64_t a, z;
        if (!names(ls.pick[i], nf, a, z))
            continue;
        int j = n++;
        for (; j > 0 && lo[j - 1] > a; j--)
            lo[j] = lo[j - 1], hi[j] = hi[j - 1];
        lo[j] = a, hi[j] = z;
    }
    lo[n] = hi[n] = nf + 1; // past the last field, which ends the last run
    int runs = 0;
    std::int64_t from = 1; // the first field that no pick before has named
    for (int j = 0; j <= n; j++) {
        if (from < lo[j])
            first[runs] = from, last[runs++] = lo[j] - 1;
        from = hi[j] >= from ? hi[j] + 1 : from;
    }
    return runs;
}

// Under --complement, write the runs of fields of the line of len bytes at p
// that no pick names, each as a range from the start of its first field to
// the end of its last, and the terminator when eol is set, making room for
// them. Built once for any number of picks, as the runs may be one more.
template <const Kernels &K, class Rule>
[[gnu::noinline]] char *putunnamed(Rule rule, Output &out, char *o, const Listed &ls, const char *p,
                                   std::size_t len, bool eol)
{
    Line<K, Rule> l = {rule, p, p + len, rule.trailing(p, len)};
    const std::int64_t nf = l.fields();
    std::int64_t first[maxargs + 1], last[maxargs + 1];
    const int runs = unnamedruns(ls, nf, first, last);
    Picked got[maxargs + 1];
    std::uint64_t most = 1;
    for (int j = 0; j < runs; j++) {
        const Found a = l.forward(first[j]);
        // a run to the last field ends at the terminator, searched for no more
        const char *e = last[j] == nf ? l.nl : l.end(l.forward(last[j]));
        got[j] = {a.at, e, true, true, a.w, a.seps};
        most += static_cast<std::uint64_t>(e - a.at) * joinroom(ls.lay.joins) + ls.lay.joins;
    }
    return putmost<K, Rule, false>(rule, out, o, ls, got, runs, most, eol);
}

// Write the line of len bytes at p, whose terminator follows it, by the
// list, and its terminator when eol is set. The requests are each found
// first, so that room can be made for what they write: a range's
// separators may each become what joins its fields. Where Roomy is set,
// room for the most it may write has been made already (listroom).
template <const Kernels &K, class Rule, int R = 0, bool Roomy = false>
[[gnu::always_inline]] inline char *putlisted(Rule rule, Output &out, char *o, const Listed &ls,
                                              const char *p, std::size_t len, bool eol)
{
    if (ls.lay.filters() &&
        ls.lay.leaves(
            separated<K>(rule, p, len, classifier<K, Rule>(p, rule.sep, rule.alt, rule.term).seps)))
        return o;
    // the list engine gives --complement's lines to the build that makes
    // room, so that the others test nothing more for each line
    if constexpr (!Roomy)
        if (ls.complement)
            return putunnamed<K>(rule, out, o, ls, p, len, eol);
    Line<K, Rule> line = {rule, p, p + len, rule.trailing(p, len)};
    // in 64 bits, which a long line's ranges under a long -O may pass on a
    // 32-bit target
    const std::uint64_t grows = joinroom(ls.lay.joins);
    const int r = R != 0 ? R : ls.requests;
    Picked got[upto<R>];
    std::uint64_t most = 1;
    for (int i = 0; i < r; i++) {
        got[i] = resolve(line, ls.pick[i]);
        most += static_cast<std::uint64_t>(got[i].e - got[i].b) * (got[i].range ? grows : 1) +
                ls.lay.joins;
    }
    return putmost<K, Rule, Roomy>(rule, out, o, ls, got, r, most, eol);
}

// A line by the list where room has not been made for it: rare, and built
// once for any number of requests, for the list engine, the last line and
// the lines held whole.
template <const Kernels &K, class Rule>
[[gnu::noinline]] char *listedline(Rule rule, Output &out, char *o, const Listed &ls, const char *p,
                                   std::size_t len, bool eol)
{
    return putlisted<K>(rule, out, o, ls, p, len, eol);
}

// The same, by the locator, for any shape of request: the last line.
template <const Kernels &K, class Rule>
[[gnu::noinline]] char *locatedline(Rule rule, Output &out, char *o, const Plan &plan,
                                    const char *p, std::size_t len, bool eol)
{
    const LinePlan<0, 0> rq(plan);
    Fields<0> f(rq.wanted);
    return putlocated<K>(rule, out, o, rq, p, len,
                         classifier<K, Rule>(p, rule.sep, rule.alt, rule.term).seps, f, eol);
}

} // namespace

#endif
