// The NEON kernels of ARM processors: every arm64 processor has NEON; a
// 32-bit one may not, and is asked at run time. The instruction set is named
// once, in TARGET_NEON, which the kernels and the engine built on them share.
#ifndef COLPICK_KERNELS_ARM_H
#define COLPICK_KERNELS_ARM_H

#include "kernels.h"

#include <arm_neon.h>
#if !defined(__aarch64__)
#include <sys/auxv.h>
#endif

#if defined(__aarch64__)
#define TARGET_NEON "+simd"
#else
#define TARGET_NEON "fpu=neon"
#endif

namespace
{
// The mask of the bytes of v, 64 bytes read four ways apart (vld4q_u8: byte
// 4j + r is lane j of v.val[r]), that equal c. Each lane of the compares is
// all ones or all zeros; shifting and inserting packs the four compares into
// one byte a lane, bit r for v.val[r], in both halves of the byte, and the
// narrowing shift then takes eight bits from each pair of lanes: bytes 8j to
// 8j + 7 in order, so that byte i of the window gives bit i.
[[gnu::target(TARGET_NEON), gnu::always_inline]] inline std::uint64_t eq64(uint8x16x4_t v,
                                                                           std::uint8_t c)
{
    uint8x16_t k = vdupq_n_u8(c);
    uint8x16_t t0 = vceqq_u8(v.val[0], k), t1 = vceqq_u8(v.val[1], k);
    uint8x16_t t2 = vceqq_u8(v.val[2], k), t3 = vceqq_u8(v.val[3], k);
    uint8x16_t t = vsriq_n_u8(vsriq_n_u8(t3, t2, 1), vsriq_n_u8(t1, t0, 1), 2);
    t = vsriq_n_u8(t, t, 4);
    return vget_lane_u64(vreinterpret_u64_u8(vshrn_n_u16(vreinterpretq_u16_u8(t), 4)), 0);
}

template <bool Two>
[[gnu::target(TARGET_NEON), gnu::always_inline]] inline Masks classify_neon(const char *p, char sep,
                                                                            char alt, char term)
{
    uint8x16x4_t v = vld4q_u8(reinterpret_cast<const std::uint8_t *>(p));
    Masks m = {eq64(v, static_cast<std::uint8_t>(sep)), eq64(v, static_cast<std::uint8_t>(term))};
    if (Two)
        m.seps |= eq64(v, static_cast<std::uint8_t>(alt));
    return m;
}

constexpr std::array<std::uint64_t, 256> gatherlo = gather(0);

// The bits set in each byte value: the count of a byte of k in one load,
// where a 32-bit processor would count by a call.
constexpr std::array<std::uint8_t, 256> bitcounts = [] {
    std::array<std::uint8_t, 256> t = {};
    for (unsigned k = 1; k < 256; k++)
        t[k] = static_cast<std::uint8_t>(t[k >> 1] + (k & 1));
    return t;
}();

// 8 bytes at a time: one table lookup gathers the kept bytes of each 8 to
// the front, and each 8 is stored after the last.
[[gnu::target(TARGET_NEON)]] inline std::size_t compact_neon(char *d, const char *s,
                                                             std::uint64_t k)
{
    char *d0 = d;
    for (int i = 0; i < 64; i += 8) {
        auto b = static_cast<unsigned>(k >> i & 0xff);
        uint8x8_t v = vld1_u8(reinterpret_cast<const std::uint8_t *>(s + i));
        v = vtbl1_u8(v, vcreate_u8(gatherlo[b]));
        vst1_u8(reinterpret_cast<std::uint8_t *>(d), v);
        d += bitcounts[b];
    }
    return static_cast<std::size_t>(d - d0);
}

// The compares are or-ed together and the halves of the result folded into
// one word: a 32-bit processor has no across-lanes maximum.
[[gnu::target(TARGET_NEON)]] inline bool anyterm_neon(const char *p, char term)
{
    uint8x16_t k = vdupq_n_u8(static_cast<std::uint8_t>(term)), t = vdupq_n_u8(0);
    for (int i = 0; i < 256; i += 16)
        t = vorrq_u8(t, vceqq_u8(vld1q_u8(reinterpret_cast<const std::uint8_t *>(p + i)), k));
    uint8x8_t h = vorr_u8(vget_low_u8(t), vget_high_u8(t));
    return vget_lane_u64(vreinterpret_u64_u8(h), 0) != 0;
}

constexpr Kernels neon = {classify_neon<false>,
                          classify_neon<true>,
                          compact_neon,
                          nullptr,
                          anyterm_neon,
                          nullptr,
                          nullptr,
                          nullptr};

inline bool has_neon()
{
#if defined(__aarch64__)
    return true;
#else
    return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
#endif
}
} // namespace

#endif
