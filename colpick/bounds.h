// The bounds engine: lines longer than a window, by three field numbers or
// more, none above 64, asked for in order and joined by the byte that
// separates them. The starts and ends of a line's fields in its first
// windows are masks; the bits of the wanted field numbers laid on them
// (deposit) give the wanted starts and ends all at once, with no branch on
// which window each lies in, and a subtraction of the ends from the starts
// the bytes to keep, which are compacted. Most lines of logs hold their
// wanted fields in the first 128 bytes, and nearly all in 192; a line that
// does not is taken by the locator. Two fields, in order or in reverse,
// are its pairs: built for the AVX-512 set alone, and taken where the lines
// sampled say they pay.
#ifndef COLPICK_BOUNDS_H
#define COLPICK_BOUNDS_H

#include "buffers.h"
#include "fields.h"
#include "io.h"
#include "kernels.h"
#include "kernelset.h"
#include "plan.h"
#include "rule.h"
#include "scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
constexpr int boundwindows = 3; // the windows of a line its wanted fields are looked for in

// The wanted fields as bits: bit k for field k + 1.
inline std::uint64_t wantedbits(const Plan &p)
{
    std::uint64_t bits = 0;
    for (int j = 0; j < p.wanted; j++)
        bits |= std::uint64_t{1} << (p.field[j] - 1);
    return bits;
}

// What the engine asks of every plan it takes: field numbers alone, none
// above 64, each asked for once, and joined by the one byte that separates
// them, which its compaction keeps.
inline bool compactable(const Plan &plan)
{
    const Options &o = plan.opt;
    return onebyteplan(plan) && o.join[0] == o.seps.sep && plan.need <= 64 &&
           plan.requests == plan.wanted;
}

// Whether the engine takes the plan's lines: field numbers alone, three or
// more, none above 64, each asked for once and in order, and joined by the
// one byte that separates them. Two are its pairs (pairable).
inline bool boundable(const Plan &plan)
{
    if (!compactable(plan) || plan.wanted < 3)
        return false;
    for (int i = 0; i < plan.requests; i++)
        if (plan.slot[i] != i)
            return false;
    return true;
}

// Whether the engine may take the plan's lines as pairs: two field
// numbers, none above 64, in either order, joined by the one byte that
// separates them.
inline bool pairable(const Plan &plan)
{
    return compactable(plan) && plan.wanted == 2;
}

// x shifted right by c, for c up to 64.
[[gnu::always_inline]] inline std::uint64_t shifted(std::uint64_t x, int c)
{
    return (x >> (c >> 1)) >> (c - (c >> 1));
}

// The wanted fields of the line of len bytes at p: bit i of start[w] set
// where its wanted field starts at byte 64w + i, and of end[w] where one
// ends. Window w of the line gives the starts and ends of its fields
// (Rule::span), and on them are laid the wanted bits that the windows
// before left. False where the windows do not hold every wanted start and
// end, as where the line has fewer fields or longer ones. The third window
// is looked at only where the first two leave some, which few lines do.
template <const Kernels &K, class Rule>
[[gnu::always_inline]] inline bool wantedof(Rule rule, const char *p, std::size_t len,
                                            std::uint64_t bits, std::uint64_t *start,
                                            std::uint64_t *end)
{
    std::uint64_t s = bits, e = bits; // the wanted starts and ends not yet met
    std::uint64_t carry = Rule::linecarry;
    for (std::ptrdiff_t w = 0; w < boundwindows; w++) {
        if (w == boundwindows - 1 && (s | e) == 0) {
            start[w] = end[w] = 0;
            break;
        }
        // bytes of the line left from the window's start, negative past it
        const std::int64_t left = static_cast<std::int64_t>(len) - 64 * w;
        const std::uint64_t nl = static_cast<std::uint64_t>(static_cast<std::uint64_t>(left) < 64)
                                 << (left & 63);
        const std::uint64_t in = (nl - 1) & (0 - static_cast<std::uint64_t>(left >= 0));
        const Span sp = Rule::span(
            classifier<K, Rule>(p + 64 * w, rule.sep, rule.alt, rule.term).seps, in, nl, carry);
        carry = Rule::carried(sp);
        start[w] = deposit<K>(s, sp.st);
        end[w] = deposit<K>(e, sp.en);
        s = shifted(s, popcount(sp.st));
        e = shifted(e, popcount(sp.en));
    }
    return (s | e) == 0;
}

// Compact the bytes of the windows from p that kept marks, passing by the
// third where it has none, as on most lines.
template <const Kernels &K>
[[gnu::always_inline]] inline char *compactall(char *o, const char *p, const std::uint64_t *kept)
{
    for (std::ptrdiff_t w = 0; w < boundwindows; w++)
        if (w < boundwindows - 1 || kept[w] != 0)
            o += K.compact(o, p + 64 * w, kept[w]);
    return o;
}

// Write the wanted fields of the line at p, each with the byte that ends
// it, from their starts and ends: the bytes from each start to its end, the
// end too, by a subtraction along the windows, and compacted. The byte that
// ends a field is the separator that joins it to the next, or, for the
// last, the one the terminator then takes the place of. In order, or, where
// Swap is set, two fields in reverse: the bytes up to the first end are
// the first field's, which is written second, its window passed by where
// it lies in the first, as it mostly does.
template <const Kernels &K, bool Swap>
[[gnu::always_inline]] inline char *compacted(char *o, const char *p, const std::uint64_t *start,
                                              const std::uint64_t *end, char join, char term)
{
    std::uint64_t borrow = 0, kept[boundwindows];
    for (std::ptrdiff_t w = 0; w < boundwindows; w++) {
        std::uint64_t d, t;
        const bool b1 = __builtin_sub_overflow(end[w], start[w], &d);
        const bool b2 = __builtin_sub_overflow(d, borrow, &t);
        borrow = b1 || b2;
        kept[w] = t | end[w];
    }
    if constexpr (Swap) {
        std::uint64_t first[boundwindows], seen = 0; // seen: all ones past the first end
        for (std::ptrdiff_t w = 0; w < boundwindows; w++) {
            first[w] = kept[w] & (end[w] ^ (end[w] - 1)) & ~seen;
            seen |= 0 - static_cast<std::uint64_t>(end[w] != 0);
            kept[w] &= ~first[w];
        }
        o = compactall<K>(o, p, kept);
        o[-1] = join; // what ended the second field may be the terminator
        for (std::ptrdiff_t w = 0; w < boundwindows; w++)
            if (w == 0 || first[w] != 0)
                o += K.compact(o, p + 64 * w, first[w]);
    } else {
        o = compactall<K>(o, p, kept);
    }
    o[-1] = term;
    return o;
}

// The lines of [p, e) that end there, each written as it is found: the
// wanted fields of each from their bounds, asked for in order, or two in
// reverse where Swap is set, and joined by the byte that separates them.
// Returns the start of the unfinished line and how many lines were taken.
template <const Kernels &K, class Rule, bool Swap>
[[gnu::noinline]] Progress boundlines(Rule rule, const Plan &plan, Output &out,
                                      std::uint32_t *newlines, const char *p, const char *e,
                                      bool sparse)
{
    static_assert(K.deposit != nullptr, "the wanted bounds are laid in one step");
    const std::uint64_t bits = wantedbits(plan);
    const LinePlan<0, 0, false> rq(plan);
    const int r = rq.requests;
    const char term = rule.term;
    Fields<0> f(rq.wanted);
    // a line writes at most r bytes for each of its own
    const auto most = [r](std::size_t bytes) {
        return std::uint64_t{bytes} * static_cast<unsigned>(r);
    };
    return eachline<K>(
        out, newlines, term, p, e, sparse, most,
        [&](char *o, const char *line, const char *nl, bool roomy) {
            const auto len = static_cast<std::size_t>(nl - line);
            std::uint64_t ws[boundwindows], we[boundwindows];
            // a line writes at most its own bytes, its terminator counted
            if (roomy && wantedof<K>(rule, line, len, bits, ws, we))
                return Output::within(o, compacted<K, Swap>(o, line, ws, we, rule.sep, term),
                                      len + 1);
            return putlocated<K>(rule, out, o, rq, line, len,
                                 classifier<K, Rule>(line, rule.sep, rule.alt, rule.term).seps, f,
                                 true);
        });
}

// The bounds engine under the plan's rule, for the driver of this set or of
// another (kernelset.h): one byte separates, as boundable asks.
template <const Kernels &K>
Progress boundwise(const Plan &plan, Output &out, std::uint32_t *newlines, const char *p,
                   const char *e, bool sparse)
{
    return onebyte(plan.opt.seps, [&](auto rule) {
        return boundlines<K, decltype(rule), false>(rule, plan, out, newlines, p, e, sparse);
    });
}

// The same for pairs, as pairable asks.
template <const Kernels &K>
Progress pairwise(const Plan &plan, Output &out, std::uint32_t *newlines, const char *p,
                  const char *e, bool sparse)
{
    return onebyte(plan.opt.seps, [&](auto rule) {
        using R = decltype(rule);
        return plan.slot[0] == 0 ? boundlines<K, R, false>(rule, plan, out, newlines, p, e, sparse)
                                 : boundlines<K, R, true>(rule, plan, out, newlines, p, e, sparse);
    });
}

// Whether pairs pay on the lines at the start of [p, e), as sampled: the
// lines that end their second wanted field in their first window, which
// the line engine's shape for two takes fast, and those that end it past
// their second or do not have it, which cost this engine more windows or
// the locator. Measured on log lines, pairs took 0.71 to 0.89 of the line
// engine's time where the second field ends in the second window on most
// lines, and up to 1.3 times it where it ends in the first on nearly all,
// or in the third on many; in reverse they gain less, and are taken on
// fewer. The sampler runs once in pairevery blocks, and is built apart
// from the engines, as cold: inline in the driver, it moved their code.
constexpr int pairsample = 32; // the lines sampled
constexpr int pairevery = 8;   // blocks from one sample to the next

template <const Kernels &K, class Rule>
[[gnu::cold, gnu::noinline]] bool pairspay(Rule rule, const Plan &plan, const char *p,
                                           const char *e)
{
    const LinePlan<2, 2, false> rq(plan);
    Fields<2> f(2);
    int first = 0, far = 0, n = 0;
    for (; n < pairsample && p < e; n++) {
        const char *nl = nextterm<K>(rule, p, e);
        const auto len = static_cast<std::size_t>(nl - p);
        locate<K>(rule, rq, p, len, classifier<K, Rule>(p, rule.sep, rule.alt, rule.term).seps, f);
        const auto end = static_cast<std::size_t>(f.endof(1) - p);
        first += end < 64 && f.startof(1) < nl;
        far += end >= 128 || f.startof(1) == nl;
        p = nl + 1;
    }
    // in order, where at most 4 lines in 5 end it in the first window and 3
    // in 16 past the second; in reverse, 3 in 5 and 1 in 10
    if (plan.slot[0] == 0)
        return 5 * first <= 4 * n && 16 * far <= 3 * n;
    return 5 * first <= 3 * n && 10 * far <= n;
}

// The bounds engine of the kernels K: none where they cannot lay bits in
// one step.
template <const Kernels &K> constexpr Boundwise boundengine()
{
    if constexpr (K.deposit != nullptr)
        return boundwise<K>;
    else
        return nullptr;
}
} // namespace

#endif
