// The list engine: requests that -f gives as ranges of fields, or as
// fields counted from the line's end (NF). Each line is taken from its own
// start, as by the line engine, whose index of newlines it shares. A
// field counted from the start is found going forward from the line's
// start, one counted from the end going back from its terminator, so that
// the last field of a long line costs a window, not the line; and a range
// is written from the start of its first field to the end of its last, a
// window at a time.
#ifndef COLPICK_LIST_H
#define COLPICK_LIST_H

#include "buffers.h"
#include "fields.h"
#include "io.h"
#include "kernels.h"
#include "line.h"
#include "plan.h"
#include "rule.h"
#include "scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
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
    Pick pick[maxargs];

    explicit Listed(const Plan &p) : requests(p.requests), lay(p.opt), way(rangeway(p.opt))
    {
        std::memcpy(pick, p.pick, sizeof pick);
    }
};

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
        seps = classifier<K, Rule>(w, rule.sep, rule.alt, rule.term).s;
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
struct Got {
    const char *b, *e;
    bool slot, range;
    const char *w; // the window of b, whose separators are seps, for a range
    std::uint64_t seps;
};

// What request k gives on line l. A range's ends are clamped to the line:
// one before the first field to the first, one past the last to the last.
template <const Kernels &K, class Rule>
[[gnu::always_inline]] inline Got resolve(Line<K, Rule> &l, const Pick &k)
{
    const Got nothing = {none, none, false, true, none, 0};
    if (!k.range) {
        const Found f = k.lo.fromend ? l.backward(k.lo.n) : l.forward(k.lo.n);
        return f.at != nullptr ? Got{f.at, l.end(f), true, false, f.w, f.seps}
                               : Got{none, none, true, false, none, 0};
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
        return k.hi.fromend ? nothing : Got{a.at, l.nl, true, true, a.w, a.seps};
    return z.at < a.at ? nothing : Got{a.at, l.end(z), true, true, a.w, a.seps};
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
            seps = classifier<K, Rule>(w + 64, rule.sep, rule.alt, rule.term).s;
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
        Span s = Rule::span(classifier<K, Rule>(w, rule.sep, rule.alt, rule.term).s, in, 0, carry);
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
inline char *putrange(Rule rule, Output &out, char *o, const Listed &ls, const Got &g)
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
                                           const Got *got, int n, bool eol)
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

// Write the line of len bytes at p, whose terminator follows it, by the
// list, and its terminator when eol is set. The requests are each found
// first, so that room can be made for what they write: a range's
// separators may each become what joins its fields.
template <const Kernels &K, class Rule, int R = 0>
[[gnu::always_inline]] inline char *putlisted(Rule rule, Output &out, char *o, const Listed &ls,
                                              const char *p, std::size_t len, bool eol)
{
    if (ls.lay.filters() &&
        !separated<K>(rule, p, len, classifier<K, Rule>(p, rule.sep, rule.alt, rule.term).s))
        return o;
    Line<K, Rule> line = {rule, p, p + len, rule.trailing(p, len)};
    // in 64 bits, which a long line's ranges under a long -O may pass on a
    // 32-bit target
    const std::uint64_t grows = joinroom(ls.lay.joins);
    const int r = R != 0 ? R : ls.requests;
    Got got[upto<R>];
    std::uint64_t most = 1;
    for (int i = 0; i < r; i++) {
        got[i] = resolve(line, ls.pick[i]);
        most += static_cast<std::uint64_t>(got[i].e - got[i].b) * (got[i].range ? grows : 1) +
                ls.lay.joins;
    }
    if (most > out.room(o))
        o = out.flush(o);
    if (most > out.room(o))
        return putgot<K, Rule, true>(rule, out, o, ls, got, r, eol);
    return Output::within(o, putgot<K, Rule, false>(rule, out, o, ls, got, r, eol),
                          static_cast<std::size_t>(most));
}

// The lines of [p, e) that end there, by the list: R requests, or any
// number where it is 0. Returns the start of the unfinished line and how
// many lines were taken.
template <const Kernels &K, class Rule, int R>
[[gnu::noinline]] Taken listlines(Rule rule, const Plan &plan, Output &out, std::uint32_t *newlines,
                                  const char *p, const char *e, bool sparse)
{
    const Listed ls(plan);
    char *o = out.at;
    std::uint64_t taken = 0;
    for (const char *c = p; c < e; c += stretch) {
        auto n =
            static_cast<std::size_t>(e - c) < stretch ? static_cast<std::size_t>(e - c) : stretch;
        const std::uint32_t *x = index<K>(newlines, rule.term, c, n, sparse);
        taken += static_cast<std::uint64_t>(x - newlines);
        for (const std::uint32_t *i = newlines; i < x; i++) {
            const char *q = c + *i;
            o = putlisted<K, Rule, R>(rule, out, o, ls, p, static_cast<std::size_t>(q - p), true);
            p = q + 1;
        }
    }
    out.at = o;
    return {p, taken};
}
} // namespace

#endif
