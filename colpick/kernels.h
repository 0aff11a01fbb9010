// The contract between the engines and the vector code, and the portable
// kernels, which are its reference.
//
// A set of kernels is three operations on a window of 64 bytes, a test of
// four windows at once, and steps on masks:
//
// - classify(p, sep, alt, term) reads the 64 bytes at p and returns their
//   masks: bit i of s is set when byte i is sep, bit i of n when it is
//   term. classify2 is the same with alt a second separator; classify
//   passes alt by. The rule in force (rule.h) names the bytes, once, at
//   start-up, and which of the two it takes.
// - compact(d, s, k) writes to d, in order, the bytes of the window at s
//   whose bits are set in k, and returns how many. It may store up to 64
//   bytes at d whatever k holds.
// - swap(d, s, k, a, n) is compact with two fields of each line swapped:
//   the kept bits k of each line of the window at s, whose last is its bit
//   of n, are first the bits of a, a run of its first field, then one
//   joining byte, then the rest up to its end; it writes the rest first,
//   then the joining byte, the run of a and the end, line after line, and
//   returns how many. Two fields asked for in reverse, as 2 1, are written
//   so for all the lines of a window at once (window.h). It may store up to
//   64 bytes at d; only sets that do it in a few vector steps have it.
// - anyterm(p, term) tells whether any of the 256 bytes at p is term: where
//   lines are long, most windows hold none and are passed over four at once.
//   The portable set has none: memchr, tuned by the C library for each
//   processor, finds each newline faster than its classify could.
// - drop(m, k) clears the k lowest set bits of m, for k below 64, in one
//   step: fields not wanted are skipped by it. Only sets whose processors
//   do it fast have it; the others clear the bits one at a time (drop in
//   scan.h).
// - deposit(x, m) lays the low bits of x, in order, on the set bits of m:
//   the k-th set bit of m stays set where bit k of x is set. Bit k of x
//   standing for field k + 1, the starts and ends of a line's fields give
//   those of its wanted ones at once (bounds.h). Only sets whose processors
//   do it in one step have it.
// - inside(q) is the prefix xor of q: bit i is the xor of bits 0 to i, so
//   that under --csv the quotes of a window, q, give the bytes inside quotes
//   (csv.h). Sets whose processors multiply without carries have it; the
//   others take the shift-xor cascade (prefixxor in csv.h).
//
// Every set gives the same results. Each set's engines are built in a
// translation unit of their own (set_*.cpp), under its instruction set, with
// its kernels inlined; adding a set touches no engine.
#ifndef COLPICK_KERNELS_H
#define COLPICK_KERNELS_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// The sets each target has, beside the portable one.
#if defined(__x86_64__)
#define KERNELS_X86
#elif (defined(__aarch64__) || (defined(__arm__) && defined(__ARM_FP))) &&                         \
    __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define KERNELS_ARM
#endif

// How far the engines reach past the buffers they are handed, which each
// have this much slack after their end. A window is read wherever it starts
// before the end of the input, the search for a newline reads the two
// windows after the one it starts from, and the search for the end of a
// field of a line too long for the block tests four windows at once: at
// most 255 bytes past the input; the bounds engine reads the three windows
// from a line's start, at most 191 past, and the window engine the window
// after each it takes, at most 126 past. A field is copied in words of 32
// bytes from where it starts, and compact stores 64 bytes: at most 64 past
// the room an engine made, and swap too.
constexpr std::size_t window = 64;
constexpr std::size_t readpast = 4 * window - 1;
constexpr std::size_t writepast = window;
constexpr std::size_t slack = 1024;
static_assert(slack > readpast && slack >= writepast, "the buffers' slack covers every reach");

struct Masks {
    std::uint64_t seps, terms; // bit i: byte i is a separator, a terminator
};

struct Kernels {
    Masks (*classify)(const char *p, char sep, char alt, char term);
    Masks (*classify2)(const char *p, char sep, char alt, char term);
    std::size_t (*compact)(char *d, const char *s, std::uint64_t k);
    std::size_t (*swap)(char *d, const char *s, std::uint64_t k, std::uint64_t a, std::uint64_t n);
    bool (*anyterm)(const char *p, char term);
    std::uint64_t (*drop)(std::uint64_t m, int k);
    std::uint64_t (*deposit)(std::uint64_t x, std::uint64_t m);
    std::uint64_t (*inside)(std::uint64_t q);
};

namespace
{
inline int ctz(std::uint64_t x)
{
    return __builtin_ctzll(x);
}

// Written out rather than as __builtin_popcountll: g++ and clang make this
// one popcnt instruction where the target has it, and where it has not, as
// for the portable and SSE2 kernels, a few inline operations in place of a
// call into libgcc.
inline int popcount(std::uint64_t x)
{
    x -= (x >> 1) & 0x5555555555555555;
    x = (x & 0x3333333333333333) + ((x >> 2) & 0x3333333333333333);
    x = (x + (x >> 4)) & 0x0f0f0f0f0f0f0f0f;
    return static_cast<int>((x * 0x0101010101010101) >> 56);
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

// The word of 8 bytes at p, its first byte in the low bits.
inline std::uint64_t word(const char *p)
{
    std::uint64_t x;
    std::memcpy(&x, p, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
    x = __builtin_bswap64(x);
#endif
    return x;
}

// Eight bytes a word, on any processor.
template <bool Two>
[[gnu::always_inline]] inline Masks classify_plain(const char *p, char sep, char alt, char term)
{
    Masks m = {0, 0};
    for (int i = 0; i < 64; i += 8) {
        std::uint64_t x = word(p + i);
        m.seps |= eq8(x, static_cast<unsigned char>(sep)) << i;
        if (Two)
            m.seps |= eq8(x, static_cast<unsigned char>(alt)) << i;
        m.terms |= eq8(x, static_cast<unsigned char>(term)) << i;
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

// A line at a time, by the bits of n: the run of a, the joining byte after
// it, and the rest, each compacted where it goes.
inline std::size_t swap_plain(char *d, const char *s, std::uint64_t k, std::uint64_t a,
                              std::uint64_t n)
{
    std::size_t at = 0;
    for (std::uint64_t done = 0; n != 0; n &= n - 1) {
        const std::uint64_t end = n & (0 - n), line = k & (end | (end - 1)) & ~done;
        const std::uint64_t first = line & a, rest = line & ~first;
        const std::uint64_t join = rest & (0 - rest), second = rest & ~join & ~end;
        at += compact_plain(d + at, s, second);
        d[at++] = s[ctz(join)];
        at += compact_plain(d + at, s, first);
        d[at++] = s[ctz(end)];
        done |= end | (end - 1);
    }
    return at;
}

constexpr Kernels plain = {classify_plain<false>,
                           classify_plain<true>,
                           compact_plain,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr,
                           nullptr};

// Whether the engines of the kernels K are built apart for each rule and
// for the shapes of request most often asked for: those of every set chosen
// for its speed. The portable set, where the target has a vector set too,
// is there to compare with and to rule the vector code out, and is built
// once for any shape and for one rule of each way of separating.
#if defined(KERNELS_X86) || defined(KERNELS_ARM)
template <const Kernels &K> constexpr bool shaped = &K != &plain;
#else
template <const Kernels &K> constexpr bool shaped = true;
#endif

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
// The classify of the kernels K for a rule R (rule.h), which the engines call as
// classifier<K, R>(p, rule.sep, rule.alt, rule.term): a pointer chosen
// when the engines are built, and no function of its own, so that the
// kernel is built into each engine for the engine's instruction set.
template <const Kernels &K, class R> constexpr auto classifier = R::two ? K.classify2 : K.classify;

} // namespace

// The code of a set of kernels' engines is built for its instruction set:
// every function defined between TARGET_REGION(target) and TARGET_REGION_END
// is, templates and their instances too. The C++ library's headers are
// included before it, so that no function of theirs is built for a
// processor that the program may not run on.
#define COLPICK_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define TARGET_REGION(t)                                                                           \
    COLPICK_PRAGMA(clang attribute push(__attribute__((target(t))), apply_to = function))
#define TARGET_REGION_END _Pragma("clang attribute pop")
#else
#define TARGET_REGION(t) _Pragma("GCC push_options") COLPICK_PRAGMA(GCC target(t))
#define TARGET_REGION_END _Pragma("GCC pop_options")
#endif

#endif
