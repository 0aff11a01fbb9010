// The list engine: requests that -f gives as ranges of fields, or as
// fields counted from the line's end (NF). Each line is taken from its own
// start, from an index of a stretch's terminators, as by the line engine,
// and its picks found and written by the finder of fields.h: a field
// counted from the start going forward from the line's start, one counted
// from the end going back from its terminator, so that the last field of a
// long line costs a window, not the line; and a range from the start of its
// first field to the end of its last, a window at a time.
#ifndef COLPICK_LIST_H
#define COLPICK_LIST_H

#include "buffers.h"
#include "fields.h"
#include "io.h"
#include "kernels.h"
#include "plan.h"
#include "rule.h"
#include "scan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// The lines of [p, e) that end there, by the list: R requests, or any
// number where it is 0. Returns the start of the unfinished line and how
// many lines were taken. The walk is eachline's (scan.h) with a loop for
// each way of writing a line, which measured 1 to 2% faster than one loop
// that tests for room on every line.
template <const Kernels &K, class Rule, int R>
[[gnu::noinline]] Progress listlines(Rule rule, const Plan &plan, Output &out,
                                     std::uint32_t *newlines, const char *p, const char *e,
                                     bool sparse)
{
    const Listed ls(plan);
    char *o = out.at;
    std::uint64_t taken = 0;
    for (const char *c = p; c < e; c += stretch) {
        auto n =
            static_cast<std::size_t>(e - c) < stretch ? static_cast<std::size_t>(e - c) : stretch;
        const std::uint32_t *x = index<K>(newlines, rule.term, c, n, sparse);
        taken += static_cast<std::uint64_t>(x - newlines);
        // room for all the lines that end in the stretch is made once, where
        // it can be; --complement's lines each make their own
        const std::uint64_t most = listroom(ls, static_cast<std::size_t>(c + n - p));
        if (most > out.room(o))
            o = out.flush(o);
        if (most <= out.room(o) && !ls.complement) {
            for (const std::uint32_t *i = newlines; i < x; i++) {
                const char *q = c + *i;
                o = putlisted<K, Rule, R, true>(rule, out, o, ls, p,
                                                static_cast<std::size_t>(q - p), true);
                p = q + 1;
            }
            continue;
        }
        for (const std::uint32_t *i = newlines; i < x; i++) {
            const char *q = c + *i;
            o = listedline<K>(rule, out, o, ls, p, static_cast<std::size_t>(q - p), true);
            p = q + 1;
        }
    }
    out.at = o;
    return {p, taken};
}
} // namespace

#endif
