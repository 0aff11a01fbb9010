// The floor under colpick's speed on this machine: standard input read into
// a buffer the size of colpick's, and the masks of every window of it built
// by the widest kernels the compiler was told the processor has. All it
// writes is the count of spaces and newlines, so that the pass is not left
// out (tr -cd ' \n' | wc -c counts the same).
// bench/colpick.py builds it with -march=native and times it beside cat:
// what colpick takes beyond it is its own work.
#include "../colpick/buffers.h"
#include "../colpick/kernels.h"
#include "../colpick/scan.h"
#if defined(__x86_64__)
#include "../colpick/kernels_x86.h"
#elif defined(__ARM_NEON)
#include "../colpick/kernels_arm.h"
#endif

#include <cstdint>
#include <cstdio>
#include <unistd.h>

namespace
{
#if defined(__AVX512BW__) && defined(__AVX512VBMI2__)
constexpr const Kernels &widest = avx512;
#elif defined(__AVX2__)
constexpr const Kernels &widest = avx2;
#elif defined(__x86_64__)
constexpr const Kernels &widest = sse2;
#elif defined(__ARM_NEON)
constexpr const Kernels &widest = neon;
#else
constexpr const Kernels &widest = plain;
#endif

alignas(64) char block[insize + slack];
} // namespace

int main()
{
    std::uint64_t seen = 0;
    for (ssize_t got; (got = read(0, block, insize)) != 0;) {
        if (got < 0) {
            std::perror("floor: read");
            return 1;
        }
        for (ssize_t w = 0; w < got; w += 64) {
            Masks m = widest.classify(block + w, ' ', ' ', '\n');
            std::uint64_t in = below(static_cast<std::size_t>(got - w));
            seen += static_cast<std::uint64_t>(popcount(m.seps & in) + popcount(m.terms & in));
        }
    }
    std::printf("%llu\n", static_cast<unsigned long long>(seen));
    return 0;
}
