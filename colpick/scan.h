// Searches by the masks of any set of kernels: the end of a field, of a line.
#ifndef COLPICK_SCAN_H
#define COLPICK_SCAN_H

#include "kernels.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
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

// The first newline at or after p; there is one at e. The next two windows
// are searched in line, at once, so that which of them holds it costs no
// branch; the rest of a long line is searched by memchr.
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
