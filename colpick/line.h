// The line engine: lines of any length that end in the block, each taken
// from its own start. The newlines of a stretch of input are found first, a
// window at a time, and written into an index; each line is then searched by
// the locator, knowing its length, with nothing carried from the line
// before, and its fields written in the order asked for.
#ifndef COLPICK_LINE_H
#define COLPICK_LINE_H

#include "buffers.h"
#include "fields.h"
#include "io.h"
#include "kernels.h"
#include "plan.h"
#include "scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// The lines of [p, e) that end there, each written as it is found: W wanted
// fields and R requests, or any number where they are 0. Returns the start
// of the unfinished line and how many lines were taken.
template <const Kernels &K, class Rule, int W, int R, bool G>
[[gnu::noinline]] Progress lines(Rule rule, const Plan &plan, Output &out, std::uint32_t *newlines,
                                 const char *p, const char *e, bool sparse)
{
    const LinePlan<W, R, G> rq(plan);
    const int r = R != 0 ? R : rq.requests;
    // bytes a line's byte may give: r for each, terminators counted, or
    // more where more than a byte joins the fields, and 1 with no request
    const std::size_t per = r > 0 ? static_cast<std::size_t>(r) * joinroom(rq.lay.joins) : 1;
    const Layout<G> lay = rq.lay;
    Fields<W> f(W != 0 ? W : rq.wanted);
    // the lines give at most per bytes for each of theirs
    const auto most = [per](std::size_t bytes) { return std::uint64_t{bytes} * per; };
    return eachline<K>(out, newlines, rule.term, p, e, sparse, most,
                       [&](char *o, const char *line, const char *nl, bool roomy) {
                           auto len = static_cast<std::size_t>(nl - line);
                           std::uint64_t sp =
                               classifier<K, Rule>(line, rule.sep, rule.alt, rule.term).seps;
                           if (roomy && !lay.filters()) {
                               locate<K>(rule, rq, line, len, sp, f);
                               return endline(out, emit(o, rq, lay, f), lay, r, true);
                           }
                           return putlocated<K>(rule, out, o, rq, line, len, sp, f, true);
                       });
}
} // namespace

#endif
