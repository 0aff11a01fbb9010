// colpick's sets of kernels, in the process: each that this processor runs
// against a model of the contract written another way, a byte or a bit at
// a time, which the portable set, the reference, is held to as well.
#include "processor.h"

#include "kernels.h"
#include "scan.h"
#include "set.h"
#if defined(KERNELS_X86)
#include "kernels_x86.h"
#elif defined(KERNELS_ARM)
#include "kernels_arm.h"
#endif

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace
{
struct Set {
    const char *name;
    const Kernels *kernels;
    std::uint64_t (*drop)(std::uint64_t m, int k); // as the engines drop bits, by scan.h
    int (*highest)(std::uint64_t m, int k, int c); // the k-th highest bit, by scan.h
    std::uint64_t (*inside)(std::uint64_t q);      // the prefix xor, by scan.h
    std::uint64_t (*deposit)(std::uint64_t x, std::uint64_t m); // by scan.h
};

const Set sets[] = {
#if defined(KERNELS_X86)
    {"avx512", &avx512, drop<avx512>, highest<avx512>, prefixxor<avx512>, deposit<avx512>},
    {"bmi2", &bmi2, drop<bmi2>, highest<bmi2>, prefixxor<bmi2>, deposit<bmi2>},
    {"avx2", &avx2, drop<avx2>, highest<avx2>, prefixxor<avx2>, deposit<avx2>},
    {"sse2", &sse2, drop<sse2>, highest<sse2>, prefixxor<sse2>, deposit<sse2>},
#elif defined(KERNELS_ARM)
    {"neon", &neon, drop<neon>, highest<neon>, prefixxor<neon>, deposit<neon>},
#endif
    {"plain", &plain, drop<plain>, highest<plain>, prefixxor<plain>, deposit<plain>},
};

std::ostream &operator<<(std::ostream &os, const Set &s)
{
    return os << s.name;
}

// The bytes classify looks for, as the options name them: a separator or
// two, and the terminator.
struct Bytes {
    unsigned char sep, alt, term;
    bool two; // classify2, which takes alt as a separator too
};
const Bytes bytesets[] = {
    {' ', ' ', '\n', false}, {' ', '\t', '\n', true}, {',', ',', '\n', false},
    {'\t', '\t', 0, false},  {0x80, 0xff, 0, true},   {0xff, 0x80, '\n', false},
};

std::string name(const Bytes &b)
{
    return "separators " + std::to_string(b.sep) + (b.two ? " and " + std::to_string(b.alt) : "") +
           ", terminator " + std::to_string(b.term);
}

// The model.
Masks classified(const unsigned char *p, const Bytes &b)
{
    Masks m = {0, 0};
    for (int i = 0; i < 64; i++) {
        m.seps |= std::uint64_t{p[i] == b.sep || (b.two && p[i] == b.alt)} << i;
        m.terms |= std::uint64_t{p[i] == b.term} << i;
    }
    return m;
}

std::string compacted(const char *s, std::uint64_t k)
{
    std::string out;
    for (int i = 0; i < 64; i++)
        if (k >> i & 1)
            out += s[i];
    return out;
}

std::uint64_t dropped(std::uint64_t m, int k)
{
    for (int i = 0; i < 64 && k > 0; i++)
        if (m >> i & 1) {
            m &= ~(std::uint64_t{1} << i);
            k--;
        }
    return m;
}

class KernelsOf : public testing::TestWithParam<Set>
{
  protected:
    const Kernels &k = *GetParam().kernels;

    Masks classify(const char *p, const Bytes &b) const
    {
        auto sep = static_cast<char>(b.sep), alt = static_cast<char>(b.alt),
             term = static_cast<char>(b.term);
        return b.two ? k.classify2(p, sep, alt, term) : k.classify(p, sep, alt, term);
    }

    void SetUp() override
    {
        if (!processor_runs(GetParam().name))
            GTEST_SKIP() << "the " << GetParam().name
                         << " kernels are built but not run: " << processor_name() << " lacks them";
    }
};

// A buffer with room on both sides, so that windows can start anywhere in
// it, aligned or not, and nothing outside the window is read as part of it.
struct Buffer {
    alignas(64) unsigned char b[64 * 8];
    const char *at(std::size_t off) const
    {
        return reinterpret_cast<const char *>(b + 128 + off);
    }
    unsigned char *window(std::size_t off)
    {
        return b + 128 + off;
    }
};

// Every byte value at every position of a window, on a background of a
// letter, of each byte looked for, and of a zero byte, at three alignments,
// for each set of bytes looked for: bytes that differ from them by one bit
// only must not count.
TEST_P(KernelsOf, ClassifyEveryByteAtEveryPosition)
{
    Buffer buf;
    for (const Bytes &b : bytesets) {
        SCOPED_TRACE(name(b));
        for (unsigned char ground :
             {static_cast<unsigned char>('a'), b.sep, b.alt, b.term, static_cast<unsigned char>(0)})
            for (std::size_t off : {0, 1, 33}) {
                std::memset(buf.b, b.sep ^ 1, sizeof buf.b); // outside the window: nothing
                unsigned char *w = buf.window(off);
                std::memset(w, ground, 64);
                for (int pos = 0; pos < 64; pos++)
                    for (int v = 0; v < 256; v++) {
                        w[pos] = static_cast<unsigned char>(v);
                        Masks got = classify(buf.at(off), b), want = classified(w, b);
                        ASSERT_EQ(got.seps, want.seps)
                            << "byte " << v << " at " << pos << " on " << +ground;
                        ASSERT_EQ(got.terms, want.terms)
                            << "byte " << v << " at " << pos << " on " << +ground;
                        w[pos] = ground;
                    }
            }
    }
}

TEST_P(KernelsOf, ClassifyRandomWindows)
{
    std::mt19937 rng(20261221);
    Buffer buf;
    for (const Bytes &b : bytesets) {
        SCOPED_TRACE(name(b));
        const unsigned char alphabet[] = {
            b.sep, b.sep, b.alt, b.term, 'a',  0,   0xff,
            0x80,  0xa0,  0x8a,  '\t',   '\n', ' ', static_cast<unsigned char>(b.sep ^ 1)};
        for (int round = 0; round < 5000; round++) {
            std::size_t off = rng() % 64;
            unsigned char *w = buf.window(off);
            for (int i = 0; i < 64; i++)
                w[i] = alphabet[rng() % sizeof alphabet];
            Masks got = classify(buf.at(off), b), want = classified(w, b);
            ASSERT_EQ(got.seps, want.seps) << "round " << round;
            ASSERT_EQ(got.terms, want.terms) << "round " << round;
        }
    }
}

// Masks at the edges (none, all, alternate bits, single bits at the ends of
// each half) and at random: the bytes kept, in order, their count, and no
// store past the 64 bytes the contract allows.
TEST_P(KernelsOf, CompactEdgeMasks)
{
    std::vector<std::uint64_t> masks = {0,
                                        ~std::uint64_t{0},
                                        0x5555555555555555,
                                        0xaaaaaaaaaaaaaaaa,
                                        std::uint64_t{1} << 0,
                                        std::uint64_t{1} << 31,
                                        std::uint64_t{1} << 32,
                                        std::uint64_t{1} << 63,
                                        0xffffffff00000000,
                                        0x00000000ffffffff,
                                        0x8000000000000001};
    std::mt19937_64 rng(20261222);
    for (int i = 0; i < 2000; i++)
        masks.push_back(i % 2 == 0 ? rng() : rng() & rng() & rng());
    Buffer src;
    for (std::size_t i = 0; i < 64; i++)
        src.window(5)[i] = static_cast<unsigned char>('A' + i); // each byte tells its place
    for (std::uint64_t m : masks) {
        char out[64 + 64];
        std::memset(out, '~', sizeof out);
        std::size_t n = k.compact(out, src.at(5), m);
        std::string want = compacted(src.at(5), m);
        ASSERT_EQ(n, want.size()) << std::hex << "mask " << m;
        ASSERT_EQ(std::string(out, n), want) << std::hex << "mask " << m;
        ASSERT_EQ(std::string(out + 64, 64), std::string(64, '~')) << std::hex << "mask " << m;
    }
}

// One terminator, a newline or a zero byte, at each of the 256 positions,
// or none among bytes that are close to it; the sets without anyterm have
// nothing to test here.
TEST_P(KernelsOf, AnyNewlineAtEachPosition)
{
    if (k.anyterm == nullptr)
        GTEST_SKIP() << "the " << GetParam().name << " kernels have no anyterm";
    alignas(64) char buf[256 + 64];
    for (char term : {'\n', '\0'})
        for (std::size_t off : {0, 7}) {
            char *p = buf + off;
            for (int i = 0; i < 256; i++)
                p[i] = "a \x8a\x0b\t\x01\x80"[i % 7];
            EXPECT_FALSE(k.anyterm(p, term)) << "none, at offset " << off;
            for (int pos = 0; pos < 256; pos++) {
                char was = p[pos];
                p[pos] = term;
                EXPECT_TRUE(k.anyterm(p, term))
                    << "byte " << +term << " at " << pos << ", at offset " << off;
                p[pos] = was;
            }
        }
}

// Every k on dense masks and sparse ones, by the set's drop where it has
// one, and as the engines drop bits, by it or a bit at a time.
TEST_P(KernelsOf, DropAtEveryK)
{
    std::vector<std::uint64_t> masks = {~std::uint64_t{0}, 0x5555555555555555, 0x8000000000000001,
                                        std::uint64_t{1} << 63, 1};
    std::mt19937_64 rng(20261223);
    for (int i = 0; i < 50; i++) {
        masks.push_back(rng() | rng());                 // dense
        masks.push_back(rng() & rng() & rng() & rng()); // sparse
    }
    for (std::uint64_t m : masks)
        for (int n = 0; n < 64; n++) {
            std::uint64_t want = dropped(m, n);
            if (k.drop != nullptr) {
                ASSERT_EQ(k.drop(m, n), want)
                    << std::hex << "mask " << m << std::dec << ", k " << n;
            }
            ASSERT_EQ(GetParam().drop(m, n), want)
                << std::hex << "mask " << m << std::dec << ", k " << n;
        }
}

// Windows of lines laid out at random, and at the extremes, each line's
// kept bytes a run of its first field, a joining byte, a run of the
// second and its end, with bytes not kept between them: swap, where the set
// has it, and the portable one, against the lines as they were laid out,
// each written second run, joining byte, first run, end.
TEST_P(KernelsOf, SwapOnWindowsOfLines)
{
    std::mt19937 rng(20270103);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 3000; round++) {
        char in[64];
        for (char &c : in)
            c = static_cast<char>(pick(0, 255));
        // the most a run and a gap may be: the last rounds fill the window
        // with one line, and with lines of a joining byte and an end alone
        const int most = round % 3 == 0 ? 20 : 4;
        std::uint64_t keep = 0, first = 0, ends = 0;
        std::string want;
        for (int at = 0;;) {
            int gap = pick(0, most), lead = pick(0, most), rest = pick(0, most);
            if (round == 2998)
                gap = lead = 0, rest = 62;
            if (round == 2999)
                gap = lead = rest = 0;
            if (at + gap + lead + rest + 2 > 64)
                break;
            at += gap;
            std::string run;
            for (int i = 0; i < lead; i++, at++) {
                keep |= std::uint64_t{1} << at, first |= std::uint64_t{1} << at;
                run += in[at];
            }
            const char join = in[at];
            keep |= std::uint64_t{1} << at++;
            for (int i = 0; i < rest; i++, at++) {
                keep |= std::uint64_t{1} << at;
                want += in[at];
            }
            want += join + run + in[at];
            keep |= std::uint64_t{1} << at, ends |= std::uint64_t{1} << at++;
        }
        char out[128];
        ASSERT_EQ(swap_plain(out, in, keep, first, ends), want.size()) << "round " << round;
        ASSERT_EQ(std::string(out, want.size()), want) << "round " << round;
        if (k.swap == nullptr)
            continue;
        char got[128];
        ASSERT_EQ(k.swap(got, in, keep, first, ends), want.size()) << "round " << round;
        ASSERT_EQ(std::string(got, want.size()), want) << "round " << round;
    }
}

// The bits of x on the set bits of m, both dense and sparse, by the set's
// deposit where it has one, and as the engines deposit them, by it or a bit
// at a time: here, the bits of m are counted from the bottom, each given
// the bit of x its count names.
TEST_P(KernelsOf, DepositOnEveryMask)
{
    std::vector<std::uint64_t> masks = {
        0, ~std::uint64_t{0}, 0x5555555555555555, 0x8000000000000001, std::uint64_t{1} << 63, 1};
    std::mt19937_64 rng(20270103);
    for (int i = 0; i < 40; i++) {
        masks.push_back(rng() | rng());                 // dense
        masks.push_back(rng() & rng() & rng() & rng()); // sparse
    }
    for (std::uint64_t m : masks)
        for (std::uint64_t x : masks) {
            std::uint64_t want = 0;
            for (int i = 0, at = 0; i < 64; i++)
                if (m >> i & 1)
                    want |= (x >> at++ & 1) << i;
            if (k.deposit != nullptr) {
                ASSERT_EQ(k.deposit(x, m), want) << std::hex << "x " << x << ", mask " << m;
            }
            ASSERT_EQ(GetParam().deposit(x, m), want) << std::hex << "x " << x << ", mask " << m;
        }
}

// The k-th highest set bit, from 1, of the same masks, for every k they
// allow: a bit at a time from the top, here.
TEST_P(KernelsOf, HighestAtEveryK)
{
    std::vector<std::uint64_t> masks = {~std::uint64_t{0}, 0x5555555555555555, 0x8000000000000001,
                                        std::uint64_t{1} << 63, 1};
    std::mt19937_64 rng(20261221);
    for (int i = 0; i < 50; i++) {
        masks.push_back(rng() | rng());
        masks.push_back(rng() & rng() & rng() & rng());
    }
    for (std::uint64_t m : masks) {
        int c = 0, at[64];
        for (int i = 63; i >= 0; i--)
            if (m >> i & 1)
                at[c++] = i;
        for (int n = 1; n <= c; n++)
            ASSERT_EQ(GetParam().highest(m, n, c), at[n - 1])
                << std::hex << "mask " << m << std::dec << ", k " << n;
    }
}

// The prefix xor of masks at each bound, and of random ones, against the
// xor of the bits up to each, one at a time.
TEST_P(KernelsOf, PrefixXorOfEachMask)
{
    std::vector<std::uint64_t> masks = {0, ~std::uint64_t{0},      0x5555555555555555,
                                        1, std::uint64_t{1} << 63, 0x8000000000000001};
    for (int i = 0; i < 64; i++)
        masks.push_back(std::uint64_t{1} << i), masks.push_back(3 * (std::uint64_t{1} << i));
    std::mt19937_64 rng(20261224);
    for (int i = 0; i < 200; i++)
        masks.push_back(rng());
    for (std::uint64_t m : masks) {
        std::uint64_t want = 0, x = 0;
        for (int i = 0; i < 64; i++) {
            x ^= m >> i & 1;
            want |= x << i;
        }
        if (k.inside != nullptr) {
            ASSERT_EQ(k.inside(m), want) << std::hex << "mask " << m;
        }
        ASSERT_EQ(GetParam().inside(m), want) << std::hex << "mask " << m;
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelsOf, testing::ValuesIn(sets),
                         [](const testing::TestParamInfo<Set> &i) { return i.param.name; });
} // namespace
