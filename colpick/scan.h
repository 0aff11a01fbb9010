// Searches by the masks of any set of kernels under any rule: the end of a
// field, the end of a line, and the index of the terminators of a stretch
// of input, which the engines that go from line to line take their lines
// from, and the walk over those lines.
#ifndef COLPICK_SCAN_H
#define COLPICK_SCAN_H

#include "buffers.h"
#include "io.h"
#include "kernels.h"
#include "kernelset.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// The bits below bit n, for n up to 64.
inline std::uint64_t below(std::size_t n)
{
    return n < 64 ? (std::uint64_t{1} << n) - 1 : ~std::uint64_t{0};
}

inline std::uint64_t lowest(std::uint64_t m)
{
    return m & (0 - m);
}

// m with its k lowest set bits cleared, for k below 64: in one step where
// the set of kernels can, and otherwise a bit at a time.
template <const Kernels &K> [[gnu::always_inline]] inline std::uint64_t drop(std::uint64_t m, int k)
{
    if constexpr (K.drop != nullptr)
        return K.drop(m, k);
    for (; k > 0; k--)
        m &= m - 1;
    return m;
}

// The place of the k-th highest set bit of m, from 1, of which m has c, at
// least k: by drop where the set of kernels drops bits in one step, and
// otherwise from the top, as a field counted from the line's end mostly
// lies near it.
template <const Kernels &K> [[gnu::always_inline]] inline int highest(std::uint64_t m, int k, int c)
{
    if constexpr (K.drop != nullptr)
        return ctz(K.drop(m, c - k));
    for (; k > 1; k--)
        m ^= std::uint64_t{1} << (63 - __builtin_clzll(m));
    return 63 - __builtin_clzll(m);
}

// deposit(x, m) by the set's kernel where it has one, and otherwise a bit
// of m at a time: the engines that want it in one step are built where the
// set has it, and this is the reference the kernels are tested against.
template <const Kernels &K>
[[gnu::always_inline]] inline std::uint64_t deposit(std::uint64_t x, std::uint64_t m)
{
    if constexpr (K.deposit != nullptr)
        return K.deposit(x, m);
    std::uint64_t d = 0;
    for (; m != 0 && x != 0; m &= m - 1, x >>= 1)
        d |= (x & 1) != 0 ? m & (0 - m) : 0;
    return d;
}

// Bit i the xor of the bits of q up to i, which makes the quotes of a
// window the bytes inside quotes (csv.h): by the set's kernel where it has
// one, else by a cascade of shifts.
template <const Kernels &K> [[gnu::always_inline]] inline std::uint64_t prefixxor(std::uint64_t q)
{
    if constexpr (K.inside != nullptr) {
        return K.inside(q);
    } else {
        q ^= q << 1;
        q ^= q << 2;
        q ^= q << 4;
        q ^= q << 8;
        q ^= q << 16;
        q ^= q << 32;
        return q;
    }
}

// The first separator or terminator at or after p; the input ends in a
// terminator.
template <const Kernels &K, class Rule>
[[gnu::always_inline]] inline const char *delim(Rule rule, const char *p)
{
    for (;; p += 64) {
        Masks m = classifier<K, Rule>(p, rule.sep, rule.alt, rule.term);
        if (m.seps != 0 || m.terms != 0)
            return p + ctz(m.seps | m.terms);
    }
}

// The same where the separator or terminator is likely far, in a field of
// a line too long for the block: past the first window, four windows at a
// time that hold none are passed over, where the set of kernels tests
// them at once.
template <const Kernels &K, class Rule> inline const char *fardelim(Rule rule, const char *p)
{
    if constexpr (K.anyterm != nullptr) {
        Masks m = classifier<K, Rule>(p, rule.sep, rule.alt, rule.term);
        if (m.seps != 0 || m.terms != 0)
            return p + ctz(m.seps | m.terms);
        for (p += 64; !K.anyterm(p, rule.term) && !K.anyterm(p, rule.sep) &&
                      (!Rule::two || !K.anyterm(p, rule.alt));
             p += 256) {
        }
    }
    return delim<K>(rule, p);
}

// The first terminator at or after p, which is at most e, where there is
// one. The two windows from p are searched at once, so that which of them
// holds it costs no branch; the rest of a long line is searched by memchr.
template <const Kernels &K, class Rule>
[[gnu::always_inline]] inline const char *nextterm(Rule rule, const char *p, const char *e)
{
    std::uint64_t a = K.classify(p, rule.term, rule.term, rule.term).terms,
                  b = K.classify(p + 64, rule.term, rule.term, rule.term).terms;
    if ((a | b) != 0) {
        std::uint64_t z = 0 - static_cast<std::uint64_t>(a == 0); // all ones if it is in b
        return p + (z & 64) + ctz(a | (b & z));
    }
    p += 128;
    return static_cast<const char *>(
        std::memchr(p, rule.term, static_cast<std::size_t>(e + 1 - p)));
}
// Add the newlines of the window at offset at, whose mask is m, to the index
// at x. The first is stored whatever m holds, so that a window with one
// newline or none takes no branch (the top bit keeps ctz defined).
inline std::uint32_t *flat(std::uint32_t *x, std::uint32_t at, std::uint64_t m)
{
    int n = popcount(m);
    x[0] = at + static_cast<std::uint32_t>(ctz(m | std::uint64_t{1} << 63));
    if (n > 1)
        for (std::uint32_t *y = x + 1; (m &= m - 1) != 0; y++)
            *y = at + static_cast<std::uint32_t>(ctz(m));
    return x + n;
}

// The same where a window holds many, as the cuts of CSV records: the first
// eight are stored whatever m holds, so that a window of up to eight takes
// no branch on how many. It stores up to eight entries past the index.
inline std::uint32_t *dense(std::uint32_t *x, std::uint32_t at, std::uint64_t m)
{
    const int n = popcount(m);
    std::uint64_t t = m;
    for (int k = 0; k < 8; k++, t &= t - 1)
        x[k] = at + static_cast<std::uint32_t>(ctz(t | std::uint64_t{1} << 63));
    if (n > 8)
        for (std::uint32_t *y = x + 8; t != 0; y++, t &= t - 1)
            *y = at + static_cast<std::uint32_t>(ctz(t));
    return x + n;
}

// Index the newlines of the n bytes at c, at most a stretch, into newlines;
// returns the end of the index. Where lines are long (sparse), four windows at a time that
// hold none are passed over with one test, or memchr goes from each newline
// to the next.
template <const Kernels &K>
std::uint32_t *index(std::uint32_t *newlines, char term, const char *c, std::size_t n, bool sparse)
{
    std::uint32_t *x = newlines;
    const char *w = c, *end = c + (n & ~std::size_t{63});
    if constexpr (K.anyterm == nullptr) {
        if (sparse) {
            for (const char *q = c; (q = static_cast<const char *>(std::memchr(
                                         q, term, n - static_cast<std::size_t>(q - c)))) != nullptr;
                 q++)
                *x++ = static_cast<std::uint32_t>(q - c);
            return x;
        }
    } else if (sparse) {
        for (const char *four = c + (n & ~std::size_t{255}); w < four; w += 256)
            if (K.anyterm(w, term))
                for (int i = 0; i < 256; i += 64)
                    x = flat(x, static_cast<std::uint32_t>(w + i - c),
                             K.classify(w + i, term, term, term).terms);
    }
    // two windows a step: where neither holds more than one newline, as
    // where lines are longer than a window, each stores its entry with no
    // loop
    for (const char *two = c + (n & ~std::size_t{127}); w < two; w += 128) {
        const std::uint64_t a = K.classify(w, term, term, term).terms,
                            b = K.classify(w + 64, term, term, term).terms;
        const auto at = static_cast<std::uint32_t>(w - c);
        if (((a & (a - 1)) | (b & (b - 1))) == 0) {
            x[0] = at + static_cast<std::uint32_t>(ctz(a | std::uint64_t{1} << 63));
            x += a != 0;
            x[0] = at + 64 + static_cast<std::uint32_t>(ctz(b | std::uint64_t{1} << 63));
            x += b != 0;
        } else {
            x = flat(flat(x, at, a), at + 64, b);
        }
    }
    for (; w < end; w += 64)
        x = flat(x, static_cast<std::uint32_t>(w - c), K.classify(w, term, term, term).terms);
    if (w < c + n)
        x = flat(x, static_cast<std::uint32_t>(w - c),
                 K.classify(w, term, term, term).terms & below(n & 63));
    return x;
}

// The walk of the engines that go from line to line: each line of [p, e)
// that ends there, from line to its terminator at nl, is written by
// take(o, line, nl, roomy) at the output's cursor o, which returns the
// cursor after it. The newlines of a stretch are indexed first, and room
// is made once for the most that the stretch's lines may write, most(bytes)
// for bytes of them, where it can be: roomy then. Returns the start of the
// unfinished line and how many lines were taken.
template <const Kernels &K, class Most, class Take>
[[gnu::always_inline]] inline Progress eachline(Output &out, std::uint32_t *newlines, char term,
                                                const char *p, const char *e, bool sparse,
                                                Most most, Take take)
{
    char *o = out.at;
    std::uint64_t taken = 0;
    for (const char *c = p; c < e; c += stretch) {
        auto n =
            static_cast<std::size_t>(e - c) < stretch ? static_cast<std::size_t>(e - c) : stretch;
        const std::uint32_t *x = index<K>(newlines, term, c, n, sparse);
        taken += static_cast<std::uint64_t>(x - newlines);
        const std::uint64_t room = most(static_cast<std::size_t>(c + n - p));
        if (room > out.room(o))
            o = out.flush(o);
        const bool roomy = room <= out.room(o);
        for (const std::uint32_t *i = newlines; i < x; i++) {
            const char *q = c + *i;
            o = take(o, p, q, roomy);
            p = q + 1;
        }
    }
    out.at = out.bounded(o);
    return {p, taken};
}

} // namespace

#endif
