// The driver: the whole of the input, a block at a time, each block's lines
// given to the engine that the lengths of the lines before call for. Built
// once for each set of kernels, with its engines; a set may hand it a block
// engine built for kernels of its own, where they pay there and not in the
// engines that go from line to line.
#ifndef COLPICK_DRIVER_H
#define COLPICK_DRIVER_H

#include "block.h"
#include "bounds.h"
#include "buffers.h"
#include "csv.h"
#include "fields.h"
#include "header.h"
#include "heads.h"
#include "io.h"
#include "kernels.h"
#include "kernelset.h"
#include "line.h"
#include "list.h"
#include "plan.h"
#include "rule.h"
#include "scan.h"
#include "stream.h"
#include "window.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace
{
// The engines that take lines that end in the block; a line too long for
// it is taken by the stream engine. The list engine takes every line of a
// plan that asks for a range or a field counted from the end, and the CSV
// engine every record under --csv.
enum class Engine { block, window, line, list, listwindow, csv };

// The window engine makes room at once for the most that a window's lines
// may write: 64 bytes for each request and what joins it, and more. Where
// that is more than half the buffer, as with many requests and a long -O,
// the line engine takes the lines instead, making room for each.
inline bool windowable(const Plan &plan)
{
    return windowroom(static_cast<std::size_t>(plan.requests), joinroom(plan.opt.joins)) <=
           outsize / 2;
}

// Whether the list asks for single fields alone, counted from either end,
// with no --complement, and what a window's lines write fits the buffer:
// the window engine takes such lists on short lines.
inline bool fieldwise(const Plan &plan)
{
    for (int i = 0; i < plan.requests; i++)
        if (plan.pick[i].range)
            return false;
    return !plan.opt.complement && windowable(plan);
}

// The engine for the next block, by the mean length of the lines of the
// last. The block engine pays for one field on lines shorter than 48 bytes:
// on longer ones, the others pass over the rest of each line once the field
// is found, where the block engine's carries go over every byte. Lines that
// mostly end in the 64 bytes from their start share a window's masks in the
// window engine; longer ones are each taken from their own start by the
// line engine.
inline Engine pace(const Plan &plan, std::uint64_t mean)
{
    if (plan.opt.csv)
        return Engine::csv;
    if (plan.listed)
        return mean < 64 && fieldwise(plan) ? Engine::listwindow : Engine::list;
    if (mean < 48 && plan.single >= 0)
        return Engine::block;
    return mean < 64 && windowable(plan) ? Engine::window : Engine::line;
}

// Whether the window engine is to take the fields from field masks. They
// cost some 9 instructions a window for each field up to the highest asked
// for, and save more the more lines there are to a window: measured, they
// pay on lines of up to about 30 bytes for one or two fields, and of up to
// 15 for sixteen; the rule keeps inside that.
inline bool bymasks(const Plan &plan, std::uint64_t mean)
{
    auto need = static_cast<std::uint64_t>(plan.need);
    return plan.masked && mean * need < 12 * need + 24;
}

// The lines of [p, e), which ends the input read so far, that end there, by
// the engine given; sparse when lines are long, 256 bytes or more, so that
// most runs of four windows hold no terminator. The window and line engines
// are built apart for the shapes of request most often asked for; the
// bounds and heads engines, where the set has them, take the line engine's
// lines that they can, the heads engine only where lines are not sparse:
// on longer ones the index's passes over four windows at once matter more
// than how each line is searched; and the pairs engine where pairs is set,
// as a sample of the lines before says they pay (bounds.h).
template <const Kernels &K, class Rule>
[[gnu::noinline]] Progress dispatch(Rule rule, Engine engine, const Plan &plan, Output &out,
                                    const Wide &wide, std::uint32_t *x, const char *p,
                                    const char *e, bool masks, bool sparse, bool pairs)
{
    if (engine == Engine::list) // built apart for one request, as -f NF
        return shaped<K> && plan.requests == 1
                   ? listlines<K, Rule, 1>(rule, plan, out, x, p, e, sparse)
                   : listlines<K, Rule, 0>(rule, plan, out, x, p, e, sparse);
    if (engine == Engine::listwindow)
        return shaped<K> && !general(plan.opt) ? listwindows<K, Rule, false>(rule, plan, out, p, e)
                                               : listwindows<K, Rule, true>(rule, plan, out, p, e);
    if (engine == Engine::block) {
        const char *q = linestart(p, e, rule.term);
        return {q, wide.blocks(plan, out, p, q)};
    }
    const bool windowed = engine == Engine::window, fixed = shaped<K> && !general(plan.opt);
    if (wide.bounds != nullptr && !windowed && boundable(plan))
        return wide.bounds(plan, out, x, p, e, sparse);
    if (pairs && !windowed)
        return wide.pairs(plan, out, x, p, e, sparse);
    if (wide.heads != nullptr && !windowed && !sparse && headable(plan))
        return wide.heads(plan, out, x, p, e, sparse);
    if (wide.swaps != nullptr && windowed && masks && swappable(plan))
        return wide.swaps(plan, out, x, p, e, sparse);
    // one field and two fields are built apart, and any other number, with
    // one byte joining them and every line written; -O and -s, on any shape,
    // once for all
    if (fixed && plan.wanted == 1 && plan.requests == 1) // 1
        return windowed ? windows<K, Rule, 1, 1, false>(rule, plan, out, p, e, masks)
                        : lines<K, Rule, 1, 1, false>(rule, plan, out, x, p, e, sparse);
    if (fixed && plan.wanted == 2 && plan.requests == 2) // 2 1
        return windowed ? windows<K, Rule, 2, 2, false>(rule, plan, out, p, e, masks)
                        : lines<K, Rule, 2, 2, false>(rule, plan, out, x, p, e, sparse);
    if (fixed)
        return windowed ? windows<K, Rule, 0, 0, false>(rule, plan, out, p, e, masks)
                        : lines<K, Rule, 0, 0, false>(rule, plan, out, x, p, e, sparse);
    return windowed ? windows<K, Rule, 0, 0, true>(rule, plan, out, p, e, masks)
                    : lines<K, Rule, 0, 0, true>(rule, plan, out, x, p, e, sparse);
}

// The last line of the input, the kept bytes at in, which no terminator
// ends: written without one, unless it gives nothing.
template <const Kernels &K, class Rule>
void lastline(Rule rule, const Plan &plan, Output &out, char *in, std::size_t kept)
{
    if (rule.blank(in, in + kept))
        return;
    in[kept] = rule.term;
    out.at = plan.listed ? listedline<K>(rule, out, out.at, Listed(plan), in, kept, false)
                         : locatedline<K>(rule, out, out.at, plan, in, kept, false);
}

// Write the fields the plan asks for of every line of the input, from
// ends.in to ends.out through its buffers, under the rule, with the wide
// engines given, from the ahead bytes at the block's start, read already. A
// failed read ends colpick, after the lines before the one it cuts short.
template <const Kernels &K, class Rule>
void run(Rule rule, const Plan &plan, const Ends &ends, const Wide &wide, Output &out,
         std::size_t ahead)
{
    Buffers &b = ends.buffers;
    Stream<K, Rule> stream(rule, plan, out);
    Csv<K> csv(plan, out);  // under --csv, which counts lines as the input's lines
    std::uint64_t line = 1; // the number of the line at the front of the block
    std::size_t kept = 0;   // bytes of an unfinished line at the front of the block
    bool longline = false;  // it is taken by the stream engine
    Engine next = pace(plan, 0);
    bool masks = false, sparse = false;
    // whether the pairs engine takes the next blocks, as the lines of the
    // last block sampled say; one in pairevery is
    const bool pairing = wide.pairs != nullptr && pairable(plan);
    bool pairs = false;
    std::uint64_t blocks = 0;
    for (;;) {
        std::ptrdiff_t got = ahead > 0 ? static_cast<std::ptrdiff_t>(ahead)
                                       : fill(out, ends.in, b.in + kept, b.inroom - kept);
        ahead = 0;
        if (got < 0)
            fail(&out, out.at, line, "read error", errno);
        if (got == 0)
            break;
        auto n = static_cast<std::size_t>(got);
        const bool full = kept + n == b.inroom;
        // More of an unfinished line and still no terminator: nothing can be
        // written until it comes, or until the line outgrows the block.
        // Searching the line again from its start after every small read
        // would cost the square of its length.
        if (kept > 0 && kept + n <= b.inroom / 2 &&
            std::memchr(b.in + kept, rule.term, n) == nullptr) {
            kept += n;
            continue;
        }
        char *e = b.in + kept + n;
        *e = rule.term; // stops every search at the end of the input
        const char *p = b.in;
        if (longline) {
            p = plan.opt.csv ? csv.more(p, e) : stream.more(p, e);
            if (p == nullptr) {
                kept = 0;
                continue;
            }
            longline = false;
            line += plan.opt.csv ? csv.heldlines() : 1;
        }
        Progress t = next == Engine::csv ? csv.block(p, e)
                                         : dispatch<K>(rule, next, plan, out, wide, b.newlines, p,
                                                       e, masks, sparse, pairs);
        line += t.lines;
        auto mean = static_cast<std::uint64_t>(t.rest - p) / (t.lines + 1);
        next = pace(plan, mean);
        masks = bymasks(plan, mean);
        sparse = mean >= 256;
        if constexpr (K.deposit != nullptr && !Rule::two) // the sets that may have pairs
            if (pairing && blocks++ % pairevery == 0)
                pairs = pairspay<K>(rule, plan, p, t.rest);
        kept = static_cast<std::size_t>(e - t.rest);
        // The block grows, up to insize, while the input fills it or a line
        // takes more than half of it; a line longer than half of a block
        // that cannot grow is taken by the stream engine.
        const auto rest = static_cast<std::size_t>(t.rest - b.in);
        if ((full || kept > b.inroom / 2) && b.inroom < insize)
            b.growin();
        if (kept > b.inroom / 2 && plan.opt.csv) {
            longline = true;
            csv.begin(line);
            csv.more(b.in + rest, b.in + rest + kept);
            kept = 0;
        } else if (kept > b.inroom / 2) {
            longline = true;
            stream.begin(line);
            stream.more(b.in + rest, b.in + rest + kept);
            kept = 0;
        } else {
            std::memmove(b.in, b.in + rest, kept);
        }
    }
    if (longline && plan.opt.csv)
        csv.end();
    else if (longline)
        stream.end();
    else if (plan.opt.csv)
        csv.last(b.in, kept, line);
    else
        lastline<K>(rule, plan, out, b.in, kept);
    out.finish(out.at);
}

// run, where the plan's names are first made field numbers by the header
// line: an empty input has none, and nothing is written.
template <const Kernels &K, class Rule>
void run(Rule rule, const Plan &plan, const Ends &ends, const Wide &wide)
{
    Output out(ends.buffers.out, rule.term, ends.out);
    if (plan.names.count == 0)
        return run<K>(rule, plan, ends, wide, out, 0);
    const std::size_t held = readheader(plan.opt, out, ends.in, ends.buffers);
    if (held == 0)
        return;
    const char *in = ends.buffers.in;
    run<K>(rule, resolved(plan, in, in + held), ends, wide, out, held);
}

// The engines built for each kind of rule, with the wide engines given;
// the options choose one.
template <const Kernels &K> void drivewith(const Plan &plan, const Ends &ends, const Wide &wide)
{
    const Separators &s = plan.opt.seps;
    if (s.each || plan.opt.csv) // --csv, under -d's rule alone
        return run<K>(Rule<true, false>(s), plan, ends, wide);
    if (s.alt != s.sep || !shaped<K>)
        return run<K>(Rule<false, true>(s), plan, ends, wide);
    return run<K>(Rule<false, false>(s), plan, ends, wide);
}

// The engines of a set, with its own wide ones.
template <const Kernels &K> void drive(const Plan &plan, const Ends &ends)
{
    drivewith<K>(plan, ends, {blockengine<K>, boundengine<K>(), swapengine<K>(), nullptr, nullptr});
}
} // namespace

#endif
