// The block engine: one field number, or none, on short lines. Whole blocks
// are taken at once: the bytes of the wanted field are found by additions on
// the masks, whose carries run along each field and stop at its end, and the
// kept bytes are compacted straight into the output.
#ifndef COLPICK_BLOCK_H
#define COLPICK_BLOCK_H

#include "io.h"
#include "kernels.h"
#include "plan.h"
#include "rule.h"

#include <cstddef>
#include <cstdint>

namespace
{
// What the block engine carries from one window to the next: whether the
// next byte starts a line, the carry out of each addition along a field,
// and of each step of the rule between fields (Rule::opening, closing).
struct Carries {
    std::uint64_t start, s[maxchain], f[maxchain];
    std::uint64_t lines; // terminators met
};

// Write field w of each line of the 64 bytes at p, of which the bits of v
// hold input, and each terminator: w is W where W is 0 or more, and the
// number handed in where W is -1.
template <const Kernels &K, class Rule, int W>
[[gnu::always_inline]] inline char *blockwindow(Rule rule, char *o, const char *p, std::uint64_t v,
                                                Carries &c, int w = W)
{
    Masks m = classifier<K, Rule>(p, rule.sep, rule.alt, rule.term);
    std::uint64_t s = m.seps & v, n = m.terms & v, f = ~(s | n) & v;
    // Past the input the masks read as ones, so that a carry that reaches
    // the end of the input runs out of the window, into the next.
    std::uint64_t sx = s | ~v, fx = f | ~v;
    std::uint64_t at = ((n << 1) | c.start) & v; // the first byte of each line
    c.start = (n & (v ^ (v >> 1))) != 0;
    c.lines += static_cast<std::uint64_t>(popcount(n));
    std::uint64_t k = n;
    if constexpr (W != 0) {
        for (int i = 0; i < w; i++) {
            if (i > 0) // past the field before, and the byte that ends it
                at = Rule::closing(adc(fx, at, c.f[i - 1]) & ~fx, n, c.s[i]);
            at = Rule::opening(at, sx, c.s[i]); // a field starts, or the line ends
        }
        k |= f & ~adc(fx, at, c.f[w - 1]); // the run of field bytes from at
    }
    if (k != 0)
        o += K.compact(o, p, k);
    return o;
}

// Write field w of each line of [p, e), which ends with a terminator, w as
// above;
// returns how many lines there are.
template <const Kernels &K, class Rule, int W>
[[gnu::noinline]] std::uint64_t blocks(Rule rule, Output &out, const char *p, const char *e,
                                       int w = W)
{
    Carries c = {1, {}, {}, 0};
    char *o = out.at;
    // Each window writes at most 64 bytes: room for n windows is made at
    // once, so that the loop over them makes no call, which would cost the
    // carries and the kernels' constants their registers.
    const char *full = p + ((e - p) & ~std::ptrdiff_t{63});
    while (p < full) {
        if (o > out.end())
            o = out.flush(o);
        auto n = out.room(o) / 64 + 1;
        const char *q = static_cast<std::size_t>(full - p) / 64 < n ? full : p + 64 * n;
        for (; p < q; p += 64)
            o = blockwindow<K, Rule, W>(rule, o, p, ~std::uint64_t{0}, c, w);
    }
    if (p < e) {
        if (o > out.end())
            o = out.flush(o);
        o = blockwindow<K, Rule, W>(rule, o, p, (std::uint64_t{1} << (e - p)) - 1, c, w);
    }
    if (o > out.end()) // the cursor is given back within its bound
        o = out.flush(o);
    out.at = out.bounded(o);
    return c.lines;
}

// The block engine for the plan's single field: the lines of [p, e), which
// ends with a terminator; returns how many there are.
template <const Kernels &K, class Rule>
std::uint64_t blockwise(Rule rule, const Plan &plan, Output &out, const char *p, const char *e)
{
    // field 1 is built apart, its carries in registers; the others count
    // their fields in a loop, a little slower, in one instance for all
    switch (plan.single) {
    case 0:
        return blocks<K, Rule, 0>(rule, out, p, e);
    case 1:
        return blocks<K, Rule, 1>(rule, out, p, e);
    default:
        return blocks<K, Rule, -1>(rule, out, p, e, plan.single);
    }
}

// The block engine under the plan's rule, for the driver of this set or of
// another (kernelset.h): the lines of [p, e), which ends with a terminator;
// returns how many there are.
template <const Kernels &K>
std::uint64_t blockengine(const Plan &plan, Output &out, const char *p, const char *e)
{
    const Separators &s = plan.opt.seps;
    if (s.each)
        return blockwise<K>(Rule<true, false>(s), plan, out, p, e);
    if (s.alt != s.sep || !shaped<K>)
        return blockwise<K>(Rule<false, true>(s), plan, out, p, e);
    return blockwise<K>(Rule<false, false>(s), plan, out, p, e);
}
} // namespace

#endif
