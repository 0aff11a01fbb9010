// The contract between the engines and the vector code, and the portable
// kernels, which are its reference.
//
// A set of kernels is two operations on a window of 64 bytes, a test of four
// windows at once, and a step on masks:
//
// - classify(p) reads the 64 bytes at p and returns their masks: bit i of s
//   is set when byte i is a space, bit i of n when it is a newline. A window
//   may run up to 63 bytes past the input, into the slack after its buffer;
//   the caller masks off the bits past the input.
// - compact(d, s, k) writes to d, in order, the bytes of the window at s
//   whose bits are set in k, and returns how many. It may store up to 64
//   bytes at d whatever k holds, so d must have that much room.
// - anynl(p) tells whether any of the 256 bytes at p is a newline: where
//   lines are long, most windows hold none and are passed over four at once.
//   The portable set has none: memchr, tuned by the C library for each
//   processor, finds each newline faster than its classify could.
// - drop(m, k) clears the k lowest set bits of m, for k below 64, in one
//   step: fields not wanted are skipped by it. Only sets whose processors
//   do it fast have it; the others clear the bits one at a time (drop in
//   scan.h).
//
// Every set gives the same results. The engines take one set as a template
// argument and are built once for each, with its kernels inlined under its
// instruction set; adding a set touches no engine.
#ifndef COLPICK_KERNELS_H
#define COLPICK_KERNELS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
struct Masks {
    std::uint64_t s, n; // bit i: byte i is a space, a newline
};

struct Kernels {
    Masks (*classify)(const char *p);
    std::size_t (*compact)(char *d, const char *s, std::uint64_t k);
    bool (*anynl)(const char *p);
    std::uint64_t (*drop)(std::uint64_t m, int k);
};

inline int ctz(std::uint64_t x)
{
    return __builtin_ctzll(x);
}

// The bit of each byte of x that equals c: byte i of the input gives bit i.
// A byte is zero after the xor exactly when adding 0x7f to its low seven
// bits carries nothing into its high bit, nor was that bit set.
inline std::uint64_t eq8(std::uint64_t x, unsigned char c)
{
    constexpr std::uint64_t ones = 0x0101010101010101, low7 = 0x7f * ones;
    std::uint64_t y = x ^ (c * ones);
    std::uint64_t z = ~(((y & low7) + low7) | y | low7); // the high bit of each zero byte
    return ((z >> 7) * 0x0102040810204080) >> 56;        // gathered into the top byte
}

// Eight bytes a word, on any processor.
inline Masks classify_plain(const char *p)
{
    Masks m = {0, 0};
    for (int i = 0; i < 64; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, p + i, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        x = __builtin_bswap64(x); // the first byte in the low bits
#endif
        m.s |= eq8(x, ' ') << i;
        m.n |= eq8(x, '\n') << i;
    }
    return m;
}

// A byte at a time, by the bits of k: stores only what it keeps.
inline std::size_t compact_plain(char *d, const char *s, std::uint64_t k)
{
    std::size_t n = 0;
    for (; k != 0; k &= k - 1)
        d[n++] = s[ctz(k)];
    return n;
}

constexpr Kernels plain = {classify_plain, compact_plain, nullptr, nullptr};

// For the kernels that compact by byte shuffles: for each byte of kept bits,
// the shuffle that gathers the kept bytes of 8 to the front, taking them from
// base + 0 to base + 7; the lanes left over select nothing (0x80).
constexpr std::array<std::uint64_t, 256> gather(unsigned base)
{
    std::array<std::uint64_t, 256> t = {};
    for (unsigned k = 0; k < 256; k++) {
        unsigned n = 0;
        for (unsigned i = 0; i < 8; i++)
            if (k >> i & 1)
                t[k] |= std::uint64_t{base + i} << (8 * n++);
        for (; n < 8; n++)
            t[k] |= std::uint64_t{0x80} << (8 * n);
    }
    return t;
}
} // namespace

#endif
