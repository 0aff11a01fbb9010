// The AVX-512 kernels, with VBMI2's compress, in the block, bounds and heads
// engines and in the window engine's swaps, and the bmi2 set's engines for
// the rest, as that set's unit builds them. In the engines that go from line
// to line each window's masks are on the chain from one line to the next;
// built for AVX-512, g++ keeps the 512-bit window and the compare constants
// on the stack there and reloads them on that chain, and parks integers in
// mask registers. On Zen 4 that made them up to 28% slower than the bmi2
// set's, which every processor with these AVX-512 instructions runs fast.
// The engines built here take whole windows instead: the block engine one
// after another, whatever lines they hold, where one compress in place of
// the table shuffles took 31% off the time on short lines; the bounds engine
// each line's wanted fields compacted from its windows, which took a half
// off the time of many fields in order on the Zen 5 measured, and of two
// fields 0.72 to 0.93 of the line engine's time on the lines it samples
// as paying (built for the bmi2 set, its pairs took up to 1.2 times); the swaps
// all of a window's lines at once, a fifth off the time of 2 1 on short
// lines there; and the heads engine field 1 of each longer line by one
// compress, 3 to 5% off the time of 1 on log lines.
#include "set.h"
#if defined(KERNELS_X86)

#include "kernels_x86.h"

TARGET_REGION(TARGET_AVX512)
#include "block.h"
#include "bounds.h"
#include "heads.h"
#include "window.h"

namespace
{
void drive_avx512(const Plan &plan, const Ends &ends)
{
    bmi2_drive(plan, ends,
               {blockengine<avx512>, boundengine<avx512>(), swapengine<avx512>(), headwise<avx512>,
                pairwise<avx512>});
}
} // namespace

extern const KernelSet avx512_set = {"avx512", has_avx512, nullptr, drive_avx512};
TARGET_REGION_END
#endif
