// The kernels of x86-64 processors: SSE2, which every one has, AVX2, and
// AVX-512. Each set's instruction set is named once, in its TARGET_ macro,
// which its kernels and the engine built on them share: a kernel is inlined
// only into code built for at least its own instruction set.
#ifndef COLPICK_KERNELS_X86_H
#define COLPICK_KERNELS_X86_H

#include "kernels.h"

#include <cpuid.h>
#include <immintrin.h>

#define TARGET_SSE2 "sse2"
#define TARGET_AVX2 "avx2,bmi,bmi2,popcnt,pclmul"
#define TARGET_AVX512 "avx512f,avx512bw,avx512dq,avx512vbmi,avx512vbmi2,avx2,bmi,bmi2,popcnt,pclmul"

namespace
{
[[gnu::target(TARGET_SSE2), gnu::always_inline]] inline std::uint64_t eq16(const char *p, char c)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}

template <bool Two>
[[gnu::target(TARGET_SSE2), gnu::always_inline]] inline Masks classify_sse2(const char *p, char sep,
                                                                            char alt, char term)
{
    Masks m = {0, 0};
    for (int i = 0; i < 64; i += 16) {
        m.seps |= eq16(p + i, sep) << i;
        if (Two)
            m.seps |= eq16(p + i, alt) << i;
        m.terms |= eq16(p + i, term) << i;
    }
    return m;
}

// The compares of the terminator are or-ed together, and tested once.
[[gnu::target(TARGET_SSE2)]] inline bool anyterm_sse2(const char *p, char term)
{
    __m128i k = _mm_set1_epi8(term), t = _mm_setzero_si128();
    for (int i = 0; i < 256; i += 16)
        t = _mm_or_si128(
            t, _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)), k));
    return _mm_movemask_epi8(t) != 0;
}

// SSE2 has no byte shuffle: it compacts a byte at a time.
constexpr Kernels sse2 = {classify_sse2<false>,
                          classify_sse2<true>,
                          compact_plain,
                          nullptr,
                          anyterm_sse2,
                          nullptr,
                          nullptr,
                          nullptr};

[[gnu::target(TARGET_AVX2), gnu::always_inline]] inline std::uint64_t eq32(__m256i v, char c)
{
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))));
}

template <bool Two>
[[gnu::target(TARGET_AVX2), gnu::always_inline]] inline Masks classify_avx2(const char *p, char sep,
                                                                            char alt, char term)
{
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    Masks m = {eq32(a, sep) | eq32(b, sep) << 32, eq32(a, term) | eq32(b, term) << 32};
    if (Two)
        m.seps |= eq32(a, alt) | eq32(b, alt) << 32;
    return m;
}

constexpr std::array<std::uint64_t, 256> gatherlo = gather(0), gatherhi = gather(8);

// 16 bytes at a time: one shuffle gathers the kept bytes of each half into
// place, and the halves are stored one after the other.
[[gnu::target(TARGET_AVX2)]] inline std::size_t compact_avx2(char *d, const char *s,
                                                             std::uint64_t k)
{
    char *d0 = d;
    for (int i = 0; i < 64; i += 16) {
        auto lo = static_cast<unsigned>(k >> i & 0xff),
             hi = static_cast<unsigned>(k >> (i + 8) & 0xff);
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        __m128i g = _mm_set_epi64x(static_cast<long long>(gatherhi[hi]),
                                   static_cast<long long>(gatherlo[lo]));
        v = _mm_shuffle_epi8(v, g);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), v);
        d += __builtin_popcount(lo);
        auto h = static_cast<std::uint64_t>(_mm_extract_epi64(v, 1));
        std::memcpy(d, &h, 8);
        d += __builtin_popcount(hi);
    }
    return static_cast<std::size_t>(d - d0);
}

[[gnu::target(TARGET_AVX2)]] inline bool anyterm_avx2(const char *p, char term)
{
    __m256i k = _mm256_set1_epi8(term), t = _mm256_setzero_si256();
    for (int i = 0; i < 256; i += 32)
        t = _mm256_or_si256(
            t, _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + i)), k));
    return _mm256_testz_si256(t, t) == 0;
}

// pdep puts bit k at the k-th set bit of m: the bits below it are those to
// clear.
[[gnu::target(TARGET_AVX2)]] inline std::uint64_t drop_bmi2(std::uint64_t m, int k)
{
    return m & (0 - _pdep_u64(std::uint64_t{1} << k, m));
}

[[gnu::target(TARGET_AVX2)]] inline std::uint64_t deposit_bmi2(std::uint64_t x, std::uint64_t m)
{
    return _pdep_u64(x, m);
}

// The prefix xor of q: its carry-less product with all ones, whose bit i
// is the xor of the bits of q up to i.
[[gnu::target(TARGET_AVX2)]] inline std::uint64_t inside_clmul(std::uint64_t q)
{
    __m128i p = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(q)),
                                     _mm_set1_epi8(static_cast<char>(0xff)), 0);
    return static_cast<std::uint64_t>(_mm_cvtsi128_si64(p));
}

// The AVX2 kernels, with pdep where it is fast, and without it on the
// processors where it is microcoded (pdep_slow).
constexpr Kernels bmi2 = {classify_avx2<false>, classify_avx2<true>, compact_avx2, nullptr,
                          anyterm_avx2,         drop_bmi2,           deposit_bmi2, inside_clmul};
constexpr Kernels avx2 = {classify_avx2<false>,
                          classify_avx2<true>,
                          compact_avx2,
                          nullptr,
                          anyterm_avx2,
                          nullptr,
                          nullptr,
                          inside_clmul};

// The whole window in one register: the compares give the masks themselves,
// and one compress gathers the kept bytes. The compress goes to a register
// and then to memory, since its form that stores is far slower on some
// processors. The set is built for the block and bounds engines alone,
// which have no use for anyterm or drop: its other engines are the bmi2
// set's.
template <bool Two>
[[gnu::target(TARGET_AVX512), gnu::always_inline]] inline Masks
classify_avx512(const char *p, char sep, char alt, char term)
{
    __m512i v = _mm512_loadu_si512(p);
    Masks m = {_mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(sep)),
               _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(term))};
    if (Two)
        m.seps |= _mm512_cmpeq_epi8_mask(v, _mm512_set1_epi8(alt));
    return m;
}

[[gnu::target(TARGET_AVX512)]] inline std::size_t compact_avx512(char *d, const char *s,
                                                                 std::uint64_t k)
{
    __m512i v = _mm512_maskz_compress_epi8(k, _mm512_loadu_si512(s));
    _mm512_storeu_si512(d, v);
    return static_cast<std::size_t>(__builtin_popcountll(k));
}

// swap by vector steps: the kept bytes compacted, and then each line's
// put in order by one byte shuffle, whose index each lane works out from
// where its line starts, where its joining byte is and where it ends. Each
// lane's line is the count of starts up to it: the starts of each 8 lanes
// summed by a multiply in its 64 bits, and those of the 8 before by one
// in the mask's; and the three places are shuffled from their lists.
[[gnu::target(TARGET_AVX512)]] inline std::size_t
swap_avx512(char *d, const char *s, std::uint64_t k, std::uint64_t a, std::uint64_t n)
{
    alignas(64) static constexpr std::array<unsigned char, 64> lanes = [] {
        std::array<unsigned char, 64> t = {};
        for (unsigned i = 0; i < 64; i++)
            t[i] = static_cast<unsigned char>(i);
        return t;
    }();
    const __m512i iota = _mm512_load_si512(lanes.data());
    const int total = __builtin_popcountll(k);
    // past the last line's end, the start and the joining byte of a line
    // that is not there, past those of the lines that are
    const std::uint64_t ak = _pext_u64(a, k), nk = _pext_u64(n, k);
    const std::uint64_t starts = (nk << 1) | 1;
    const std::uint64_t joins = ~ak & ((ak << 1) | starts) & ~nk;
    // the starts before each 8 lanes, a byte for each 8: the count of each
    // byte of the mask, summed up to the one before
    constexpr std::uint64_t ones = 0x0101010101010101;
    std::uint64_t c = starts - ((starts >> 1) & 0x5555555555555555);
    c = (c & 0x3333333333333333) + ((c >> 2) & 0x3333333333333333);
    c = (c + (c >> 4)) & 0x0f0f0f0f0f0f0f0f;
    const std::uint64_t before = (c * ones) << 8;
    // the line of each lane, from 0: the starts up to it, less one; the
    // lanes' sums are the compiler's vectors'
    using bytes = unsigned char __attribute__((vector_size(64)));
    const std::uint64_t all = ~std::uint64_t{0}; // g++'s unmasked shuffle reads a lane unset
    const __m512i within = _mm512_mullo_epi64(_mm512_maskz_set1_epi8(starts, 1),
                                              _mm512_set1_epi64(static_cast<long long>(ones)));
    const __m512i eighth = _mm512_srli_epi16(_mm512_and_si512(iota, _mm512_set1_epi8(0x38)), 3);
    const __m512i upto = _mm512_maskz_permutexvar_epi8(
        all, eighth, _mm512_set1_epi64(static_cast<long long>(before)));
    const auto line = reinterpret_cast<__m512i>(reinterpret_cast<bytes>(within) +
                                                reinterpret_cast<bytes>(upto) - 1);
    // where it starts, where its joining byte is, and where it ends
    const auto at = reinterpret_cast<bytes>(
        _mm512_maskz_permutexvar_epi8(all, line, _mm512_maskz_compress_epi8(starts, iota)));
    const auto j = reinterpret_cast<bytes>(
        _mm512_maskz_permutexvar_epi8(all, line, _mm512_maskz_compress_epi8(joins, iota)));
    const auto e = reinterpret_cast<bytes>(
        _mm512_maskz_permutexvar_epi8(all, line, _mm512_maskz_compress_epi8(nk, iota)));
    // the rest, of e - j - 1 lanes, comes first, from j + 1 on; then the
    // joining byte; then the first field, from the line's start; and the end
    // stays
    const auto place = reinterpret_cast<bytes>(iota);
    const auto pivot = reinterpret_cast<__m512i>(at + (e - j) - 1);
    __m512i from = reinterpret_cast<__m512i>(place - (e - j));
    from = _mm512_mask_mov_epi8(from, _mm512_cmplt_epu8_mask(iota, pivot),
                                reinterpret_cast<__m512i>(place + (j - at) + 1));
    from = _mm512_mask_mov_epi8(from, _mm512_cmpeq_epi8_mask(iota, pivot),
                                reinterpret_cast<__m512i>(j));
    from = _mm512_mask_mov_epi8(from, nk, iota);
    const __m512i packed = _mm512_maskz_compress_epi8(k, _mm512_loadu_si512(s));
    _mm512_storeu_si512(d, _mm512_maskz_permutexvar_epi8(all, from, packed));
    return static_cast<std::size_t>(total);
}

constexpr Kernels avx512 = {
    classify_avx512<false>, classify_avx512<true>, compact_avx512, swap_avx512, nullptr, nullptr,
    deposit_bmi2,           inside_clmul};

// Whether the processor and the system can run each set. The checks name
// the same features as the TARGET_ macros.
inline bool has_sse2()
{
    return true; // every x86-64 processor
}

inline bool has_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
           __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt") &&
           __builtin_cpu_supports("pclmul");
}

// AMD's processors before Zen 3 (family 0x19), and Hygon's, which are built
// on them, run pdep as microcode, in a cycle or more for each bit of its
// mask: there, clearing bits one at a time is faster, and the bmi2 set is
// not chosen unless asked for.
inline bool pdep_slow()
{
    unsigned a, b, c, d, vendor;
    if (__get_cpuid(0, &a, &vendor, &c, &d) == 0 || __get_cpuid(1, &a, &b, &c, &d) == 0)
        return true;
    unsigned family = a >> 8 & 0xf;
    if (family == 0xf)
        family += a >> 20 & 0xff;
    bool amd = vendor == 0x68747541 || vendor == 0x6f677948; // "Auth"enticAMD, "Hygo"nGenuine
    return amd && family < 0x19;
}

// The processor may have AVX-512 while the operating system does not save
// its registers across a switch of tasks: the state it saves, in XCR0, must
// hold the mask registers and all 32 full vector registers beside the SSE and
// AVX state.
inline bool zmm_saved()
{
    unsigned a, b, c, d;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0)
        return false;
    unsigned lo, hi;
    __asm__("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
    return (lo & 0xe6) == 0xe6;
}

inline bool has_avx512()
{
    return has_avx2() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vbmi2") && zmm_saved();
}
} // namespace

#endif
