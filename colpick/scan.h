// Searches by the masks of any set of kernels: the fields of a window of one
// line, the end of a field, the end of a line.
#ifndef COLPICK_SCAN_H
#define COLPICK_SCAN_H

#include "kernels.h"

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

// A window of one line: f its field bytes, st where its fields start, en the
// byte past each, and nl the line's newline, when it is in the window.
// Every bit from the newline up is clear in f and st.
struct Span {
    std::uint64_t f, st, en, nl;
};

// The span of a window from its field bytes f and the line's newline nl,
// if in it; prev is set when the byte before the window belongs to a field.
inline Span span(std::uint64_t f, std::uint64_t nl, std::uint64_t prev)
{
    std::uint64_t sh = (f << 1) | prev;
    return {f, f & ~sh, (~f & sh) | nl, nl};
}

// The span of the window whose spaces are sp, with left bytes of the line
// from the window's start to its newline. Whether the line ends in the
// window is as likely as not: nl is worked out with no branch.
inline Span linespan(std::uint64_t sp, std::size_t left, std::uint64_t prev)
{
    std::uint64_t nl = static_cast<std::uint64_t>(left < 64) << (left & 63);
    return span(~sp & (nl - 1), nl, prev);
}

// m with its k lowest set bits cleared, for k below 64: in one step where
// the set of kernels can, and otherwise a bit at a time.
template <const Kernels &K> inline std::uint64_t drop(std::uint64_t m, int k)
{
    if constexpr (K.drop != nullptr)
        return K.drop(m, k);
    for (; k > 0; k--)
        m &= m - 1;
    return m;
}

// The first space or newline at or after p; the input ends in a newline.
template <const Kernels &K> inline const char *delim(const char *p)
{
    for (;; p += 64) {
        Masks m = K.classify(p);
        if (m.s != 0 || m.n != 0)
            return p + ctz(m.s | m.n);
    }
}

// The first newline at or after p, which is at most e, where there is one.
// The two windows from p are searched at once, so that which of them holds
// it costs no branch; the rest of a long line is searched by memchr.
template <const Kernels &K> inline const char *newline(const char *p, const char *e)
{
    std::uint64_t a = K.classify(p).n, b = K.classify(p + 64).n;
    if ((a | b) != 0) {
        std::uint64_t z = 0 - static_cast<std::uint64_t>(a == 0); // all ones if it is in b
        return p + (z & 64) + ctz(a | (b & z));
    }
    p += 128;
    return static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(e + 1 - p)));
}
} // namespace

#endif
