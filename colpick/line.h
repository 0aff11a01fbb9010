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
    char *o = out.at;
    std::uint64_t taken = 0;
    for (const char *c = p; c < e; c += stretch) {
        auto n =
            static_cast<std::size_t>(e - c) < stretch ? static_cast<std::size_t>(e - c) : stretch;
        const std::uint32_t *x = index<K>(newlines, rule.term, c, n, sparse);
        taken += static_cast<std::uint64_t>(x - newlines);
        // The lines that end in the stretch give at most per bytes for each
        // of theirs: room for them all is made once, where it can be.
        auto most = static_cast<std::size_t>(c + n - p) * per;
        if (most > out.room(o))
            o = out.flush(o);
        bool roomy = most <= out.room(o) && !lay.filters();
        for (const std::uint32_t *i = newlines; i < x; i++) {
            const char *q = c + *i;
            auto len = static_cast<std::size_t>(q - p);
            std::uint64_t sp = classifier<K, Rule>(p, rule.sep, rule.alt, rule.term).seps;
            if (roomy) {
                locate<K>(rule, rq, p, len, sp, f);
                o = endline(out, emit(o, rq, lay, f), lay, r, true);
            } else {
                o = putlocated<K>(rule, out, o, rq, p, len, sp, f, true);
            }
            p = q + 1;
        }
    }
    out.at = o;
    return {p, taken};
}
} // namespace

#endif
