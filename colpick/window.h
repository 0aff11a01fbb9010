// The window engine: short lines. The lines that end in the 64 bytes from
// where one starts share the masks of those bytes. Where every field asked
// for is among the first maxmask and lines are shorter still, their fields
// are found all at once by carries along the masks; otherwise each line's
// are taken from its part of the window, each request's picked afresh where
// few fields are passed over, and by the locator where many are. A line
// that runs past the window is taken by the locator, window by window. A
// list of single fields, some counted from the line's end, is taken the
// same way, each field picked from the line's starts by its count from
// either end (listwindows).
#ifndef COLPICK_WINDOW_H
#define COLPICK_WINDOW_H

#include "fields.h"
#include "io.h"
#include "kernels.h"
#include "kernelset.h"
#include "plan.h"
#include "scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// The bytes of fields 1 to need of every line in the window of masks m,
// which starts a line: bit i of k[w] is set when byte i is in field w, and
// k[0] is empty. At each line's start a carry goes to its first field,
// along the field to the byte past it, and on to the next field by the
// rule's steps: the carries of the lines run side by side in one word, and
// the one of a line whose fields have run out stays at its terminator.
template <class Rule>
[[gnu::always_inline]] inline void fieldmasks(Masks m, int need, std::uint64_t *k)
{
    std::uint64_t f = ~(m.seps | m.terms), at = m.terms << 1 | 1;
    k[0] = 0;
    for (int w = 1; w <= need; w++) {
        // nothing comes from a window before, and what runs out of this
        // one belongs to a line that does not end in it
        std::uint64_t in = 0, out = 0;
        at = Rule::opening(at, m.seps, in);
        std::uint64_t past = f + at;
        k[w] = f & ~past;
        at = Rule::closing(past & ~f, m.terms, out);
    }
}

// Write each line of the window at w whose newline is in n, from the field
// masks of the window, whose masks are m: request i asks for field nth[i].
// A line's field is the run of its bits before the line's newline; a
// missing one is empty, at the newline. Every line of the window is in one
// window, so each field is shorter than 64 bytes.
template <class Rule, int W, int R, bool G>
inline char *putmasked(const Output &out, char *o, const LinePlan<W, R, G> &rq, const char *w,
                       std::uint64_t n, Masks m, const int *nth, int need)
{
    const int r = R != 0 ? R : rq.requests;
    const Layout<G> lay = rq.lay;
    std::uint64_t k[maxmask + 1], kr[upto<R>];
    fieldmasks<Rule>(m, need, k);
    for (int i = 0; i < r; i++)
        kr[i] = k[nth[i]];
    std::uint64_t done = 0; // the bytes of the lines written
    for (; n != 0; n &= n - 1) {
        std::uint64_t nl = lowest(n), in = (nl - 1) & ~done;
        done = nl | (nl - 1);
        char *begin = o;
#pragma GCC unroll 2
        for (int i = 0; i < r; i++) {
            std::uint64_t x = kr[i] & in;
            // Short lines have short fields: one copy of 16 bytes writes most,
            // and none is longer than 64. Written out here rather than by
            // putfield, whose copies of 32 bytes the compiler makes 6% more
            // instructions of on short lines.
            int at = ctz(x | nl), len = ctz(~(x >> at));
            std::memcpy(o, w + at, 16);
            if (len > 16)
                std::memcpy(o + 16, w + at + 16, 48);
            o += len;
            o = putjoin(o, lay);
        }
        o = endline(out, o, lay, r, true);
        if (lay.dropped(m.seps & in))
            o = begin;
    }
    return o;
}

// Write each line of the window at w whose newline is in n, whose masks
// are m and which starts a line, from its part of the window. With near
// set, each request's field is picked afresh from the line's starts, by
// passing over as many as skip says, so that nothing is stored between
// finding the fields and writing them; otherwise the line's fields are
// found by the locator, and then written.
template <const Kernels &K, class Rule, int W, int R, bool G>
inline char *putspans(const Output &out, char *o, const LinePlan<W, R, G> &rq, const char *w,
                      std::uint64_t n, Masks m, const int *skip, bool near, Fields<W> &f)
{
    const int r = R != 0 ? R : rq.requests;
    const Layout<G> lay = rq.lay;
    Span s = Rule::lines(m);
    std::uint64_t done = 0; // the bytes of the lines written
    for (; n != 0; n &= n - 1) {
        std::uint64_t nl = lowest(n), ls = s.st & (nl - 1);
        s.st ^= ls; // the starts of the lines after
        char *begin = o;
        if (!near) {
            Place at = {0, rq.gap[0]};
            find<K>(rq, W != 0 ? W : rq.wanted, w, {ls, s.en, nl, 0}, w + ctz(nl), at, f);
            o = endline(out, emit(o, rq, lay, f), lay, r, true);
        } else {
#pragma GCC unroll 2
            for (int i = 0; i < r; i++) {
                // none left: empty, at the terminator
                std::uint64_t b = lowest(drop<K>(ls, skip[i]) | nl);
                int at = ctz(b);
                o = putfield(o, lay, w + at, static_cast<std::size_t>(ctz(s.en & (0 - b)) - at));
            }
            o = endline(out, o, lay, r, true);
        }
        if (lay.dropped(m.seps & (nl - 1) & ~done))
            o = begin;
        done = nl | (nl - 1);
    }
    return o;
}

// The most that the lines of one window write, for requests requests each
// joined by joins bytes: those 64 bytes give at most 64 bytes for each
// request and what joins it, and one for each line, and copies of 64 bytes
// may store past them. The driver gives the window engine no request for
// which this is more than half the output buffer.
constexpr std::size_t windowroom(std::size_t requests, std::size_t joins)
{
    return 64 * (requests * joins + 2);
}

// The walk of the window engine over the lines of [p, e) that end there:
// those that end in the 64 bytes from where one starts are written by
// inwindow from the masks of those bytes, and one that runs past them by
// past. While the cursor is at room or before it, a window's lines fit.
// Returns the start of the unfinished line and how many lines were taken.
template <const Kernels &K, class Rule, class InWindow, class Past>
[[gnu::always_inline]] inline Progress windowwalk(Rule rule, Output &out, const char *p,
                                                  const char *e, const char *room,
                                                  InWindow inwindow, Past past)
{
    char *o = out.at;
    std::uint64_t lines = 0;
    Masks m = classifier<K, Rule>(p, rule.sep, rule.alt, rule.term);
    for (;;) {
        std::uint64_t n = m.terms;
        if (e - p < 64) // e ends the input, not a line
            n &= below(static_cast<std::size_t>(e - p));
        if (n != 0) {
            // the masks of the next window are those of this one past its
            // last line and of the window after, which is read now: its load
            // and compares are then off the chain from one window to the next
            const Masks after = classifier<K, Rule>(p + 64, rule.sep, rule.alt, rule.term);
            if (o > room)
                o = out.flush(o);
            o = out.bounded(inwindow(o, p, n, m));
            lines += static_cast<std::uint64_t>(popcount(n));
            const int d = 64 - __builtin_clzll(n); // 1 to 64
            m.seps = (m.seps >> (d - 1)) >> 1 | after.seps << (64 - d);
            m.terms = (m.terms >> (d - 1)) >> 1 | after.terms << (64 - d);
            p += d;
            continue;
        }
        if (e - p < 64) // the line at p goes on past the input
            break;
        const char *q = nextterm<K>(rule, p + 64, e);
        if (q == e)
            break;
        o = past(o, p, static_cast<std::size_t>(q - p), m);
        lines++;
        p = q + 1;
        m = classifier<K, Rule>(p, rule.sep, rule.alt, rule.term);
    }
    out.at = o;
    return {p, lines};
}

// The lines of [p, e) that end there, each written as it is found, from
// field masks when masks is set: W wanted fields and R requests, or any
// number where they are 0. Returns the start of the unfinished line and how
// many lines were taken.
template <const Kernels &K, class Rule, int W, int R, bool G>
[[gnu::noinline]] Progress windows(Rule rule, const Plan &plan, Output &out, const char *p,
                                   const char *e, bool masks)
{
    const LinePlan<W, R, G> rq(plan);
    const int need = plan.need;
    // the per-request numbers of the plan that this engine reads, in locals
    int nth[upto<R>], skip[upto<R>];
    for (int i = 0; i < (R != 0 ? R : rq.requests); i++) {
        nth[i] = plan.nth[i];
        skip[i] = plan.skip[i];
    }
    // a set that drops bits in one step picks each request's field afresh
    // whatever it passes over, where drop can pick it
    const bool near = plan.near || (K.drop != nullptr && plan.pickable);
    Fields<W> f(W != 0 ? W : rq.wanted);
    // While o is at room or before it, a window's lines fit (windowroom).
    const char *room =
        out.end() - windowroom(static_cast<std::size_t>(rq.requests), joinroom(rq.lay.joins));
    return windowwalk<K>(
        rule, out, p, e, room,
        [&](char *o, const char *w, std::uint64_t n, Masks m) {
            return masks ? putmasked<Rule>(out, o, rq, w, n, m, nth, need)
                         : putspans<K, Rule>(out, o, rq, w, n, m, skip, near, f);
        },
        [&](char *o, const char *w, std::size_t len, Masks m) {
            return putlocated<K>(rule, out, o, rq, w, len, m.seps, f, true);
        });
}

// Whether two fields are asked for, the second before the first, none
// above maxmask, with one byte joining them, the one byte that separates,
// under runs of separators: the window engine takes them by swap where the
// set has it.
inline bool swappable(const Plan &plan)
{
    const Options &o = plan.opt;
    return onebyteplan(plan) && !o.seps.each && o.join[0] == o.seps.sep && plan.masked &&
           plan.requests == 2 && plan.wanted == 2 && plan.number[1] >= 1 &&
           plan.number[0] > plan.number[1];
}

// The lines of [p, e) that end there, by two fields asked for in reverse,
// as swappable says: those that end in the 64 bytes from where one starts
// are written all at once from the field masks of those bytes, by swap,
// each line's kept bytes being its first field asked for, the separator
// after it, which joins them, its second and its terminator. A window with
// a line that has no separator after that field is written line by line.
// Returns the start of the unfinished line and how many lines were taken.
template <const Kernels &K, class Rule>
[[gnu::noinline]] Progress swapwindows(Rule rule, const Plan &plan, Output &out, const char *p,
                                       const char *e)
{
    static_assert(K.swap != nullptr && !Rule::each && !Rule::two, "as swappable asks");
    const LinePlan<2, 2, false> rq(plan);
    const int need = plan.need, later = plan.number[0], first = plan.number[1];
    const int nth[2] = {plan.nth[0], plan.nth[1]};
    Fields<2> f(2);
    const char *room = out.end() - windowroom(2, 1);
    return windowwalk<K>(
        rule, out, p, e, room,
        [&](char *o, const char *w, std::uint64_t n, Masks m) {
            std::uint64_t k[maxmask + 1];
            fieldmasks<Rule>(m, need, k);
            const std::uint64_t in = ~std::uint64_t{0} >> __builtin_clzll(n); // the lines' bytes
            const std::uint64_t a = k[first] & in, joins = (a << 1) & m.seps & in;
            if (popcount(joins) != popcount(n))
                return putmasked<Rule>(out, o, rq, w, n, m, nth, need);
            return o + K.swap(o, w, a | joins | (k[later] & in) | n, a, n);
        },
        [&](char *o, const char *w, std::size_t len, Masks m) {
            return putlocated<K>(rule, out, o, rq, w, len, m.seps, f, true);
        });
}

// Write each line of the window at w whose newline is in n, whose masks
// are m and which starts a line, from its part of the window, by a list of
// single fields: request i is field from[i] of the line, or, where back[i]
// is set, field from[i] places before its last. A line whose last byte
// separates ends in an empty field that has no start in the masks
// (Rule::trailing); an empty line, whose one field is empty too, gives
// nothing but empty fields either way.
template <const Kernels &K, class Rule, bool G>
inline char *putlistspans(const Output &out, char *o, const Layout<G> &lay, int r,
                          const std::int64_t *from, const bool *back, const char *w,
                          std::uint64_t n, Masks m)
{
    Span s = Rule::lines(m);
    std::uint64_t done = 0; // the bytes of the lines written
    for (; n != 0; n &= n - 1) {
        const std::uint64_t nl = lowest(n), ls = s.st & (nl - 1);
        s.st ^= ls; // the starts of the lines after
        const int c = popcount(ls);
        const int trail = (m.seps & (nl >> 1)) != 0;
        char *begin = o;
        for (int i = 0; i < r; i++) {
            std::uint64_t b = nl; // none: empty, at the terminator
            if (!back[i] && from[i] >= 1 && from[i] - 1 < c)
                b = lowest(drop<K>(ls, static_cast<int>(from[i] - 1)));
            else if (back[i] && from[i] + 1 - trail >= 1 && from[i] + 1 - trail <= c)
                b = std::uint64_t{1} << highest<K>(ls, static_cast<int>(from[i] + 1 - trail), c);
            const int at = ctz(b);
            o = putfield(o, lay, w + at, static_cast<std::size_t>(ctz(s.en & (0 - b)) - at));
        }
        o = endline(out, o, lay, r, true);
        if (lay.dropped(m.seps & (nl - 1) & ~done))
            o = begin;
        done = nl | (nl - 1);
    }
    return o;
}

// The lines of [p, e) that end there by a list of single fields, counted
// from the start or from the end, with no --complement: those that end in
// the 64 bytes from where one starts share the masks of those bytes, as in
// windows, and a longer one is taken by the list's own way (listedline).
// Returns the start of the unfinished line and how many lines were taken.
template <const Kernels &K, class Rule, bool G>
[[gnu::noinline]] Progress listwindows(Rule rule, const Plan &plan, Output &out, const char *p,
                                       const char *e)
{
    const Listed ls(plan);
    const Layout<G> lay(plan.opt);
    const int r = ls.requests;
    std::int64_t from[maxargs];
    bool back[maxargs];
    for (int i = 0; i < r; i++) {
        from[i] = ls.pick[i].lo.n;
        back[i] = ls.pick[i].lo.fromend;
    }
    // While o is at room or before it, a window's lines fit (windowroom).
    const char *room = out.end() - windowroom(static_cast<std::size_t>(r), joinroom(lay.joins));
    return windowwalk<K>(
        rule, out, p, e, room,
        [&](char *o, const char *w, std::uint64_t n, Masks m) {
            return putlistspans<K, Rule>(out, o, lay, r, from, back, w, n, m);
        },
        [&](char *o, const char *w, std::size_t len, Masks) {
            return listedline<K>(rule, out, o, ls, w, len, true);
        });
}

// The swap engine under the plan's rule, for the driver of this set or of
// another (kernelset.h): runs of one separating byte, as swappable asks.
template <const Kernels &K>
Progress swapwise(const Plan &plan, Output &out, std::uint32_t *, const char *p, const char *e,
                  bool)
{
    return swapwindows<K>(Rule<false, false>(plan.opt.seps), plan, out, p, e);
}

// The swap engine of the kernels K: none where they have no swap.
template <const Kernels &K> constexpr Boundwise swapengine()
{
    if constexpr (K.swap != nullptr)
        return swapwise<K>;
    else
        return nullptr;
}
} // namespace

#endif
