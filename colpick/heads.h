// The heads engine: field 1 of lines longer than a window, and shorter
// than the driver's sparse ones, each from the window at its head. The
// field is the bytes up to the first separator or terminator there, past
// leading separators under runs of them, and is written with its terminator
// by one compaction: no locator, no copy loop, and nothing of the plan read
// per line. A field that runs on past that window is copied to the
// separator after it, and one that starts past it, after a window of
// leading separators, is taken by the locator. Built where compaction is
// one instruction: by the table shuffles of AVX2 it costs more than the
// line engine's copy.
#ifndef COLPICK_HEADS_H
#define COLPICK_HEADS_H

#include "buffers.h"
#include "fields.h"
#include "io.h"
#include "kernels.h"
#include "kernelset.h"
#include "plan.h"
#include "rule.h"
#include "scan.h"

#include <cstddef>
#include <cstdint>

namespace
{
// Whether the engine takes the plan's lines: field 1 alone, on one
// separating byte, every line written.
inline bool headable(const Plan &plan)
{
    return onebyteplan(plan) && plan.requests == 1 && plan.wanted == 1 && plan.number[0] == 1;
}

// The lines of [p, e) that end there, by field 1, each from its head.
// Returns the start of the unfinished line and how many lines were taken.
template <const Kernels &K, class Rule>
[[gnu::noinline]] Progress headlines(Rule rule, const Plan &plan, Output &out,
                                     std::uint32_t *newlines, const char *p, const char *e,
                                     bool sparse)
{
    static_assert(!Rule::two, "as headable asks");
    const LinePlan<1, 1, false> rq(plan);
    const char term = rule.term;
    Fields<1> f(1);
    // a line writes at most its own bytes, its terminator counted
    const auto most = [](std::size_t bytes) { return std::uint64_t{bytes}; };
    return eachline<K>(
        out, newlines, term, p, e, sparse, most,
        [&](char *o, const char *line, const char *nl, bool roomy) {
            const auto len = static_cast<std::size_t>(nl - line);
            const Masks m = K.classify(line, rule.sep, rule.sep, term);
            // the field's first byte, past leading separators under runs of
            // them, and the separator or terminator after it
            const std::uint64_t from = Rule::each ? 1 : ~m.seps & (m.seps + 1);
            const std::uint64_t ends = (m.seps | m.terms) & (0 - from), end = ends & (0 - ends);
            if (roomy && end != 0) {
                char *w = o + K.compact(o, line, end - from);
                *w++ = term;
                return Output::within(o, w, len + 1);
            }
            if (roomy && from != 0) { // the field runs on past the window
                const char *b = line + ctz(from);
                char *w = putspan(o, b, static_cast<std::size_t>(delim<K>(rule, line + 64) - b));
                *w++ = term;
                return Output::within(o, w, len + 1);
            }
            return putlocated<K>(rule, out, o, rq, line, len, m.seps, f, true);
        });
}

// The heads engine under the plan's rule, for the driver of this set or of
// another (kernelset.h): one byte separates, as headable asks.
template <const Kernels &K>
Progress headwise(const Plan &plan, Output &out, std::uint32_t *newlines, const char *p,
                  const char *e, bool sparse)
{
    return onebyte(plan.opt.seps, [&](auto rule) {
        return headlines<K>(rule, plan, out, newlines, p, e, sparse);
    });
}

} // namespace

#endif
