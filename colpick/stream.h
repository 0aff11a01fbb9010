// The stream engine: a line too long for the block, taken as it comes, over
// as many blocks as it spans. A field written in the order it comes is
// copied straight out; only fields written after a later one, or twice, are
// held, in a store asked for when a line first needs it, which grows with
// what the line holds, up to a bound few lines meet (io.h); up to maxheld of
// it is kept for the lines after. The fields not wanted are passed
// over a window at a time, as many as the window holds at once. Under a
// list with ranges or fields counted from the end, the line is held whole,
// in the same store and to the same bound, and taken by the list engine
// when it ends.
#ifndef COLPICK_STREAM_H
#define COLPICK_STREAM_H

#include "buffers.h"
#include "fields.h"
#include "io.h"
#include "kernels.h"
#include "plan.h"
#include "scan.h"

#include <cerrno>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
template <const Kernels &K, class Rule> class Stream
{
  public:
    Stream(Rule r, const Plan &p, Output &o)
        : rule(r), plan(p), lay(p.opt), listed(p), out(o), held(p.wanted)
    {
        restart();
    }

    Stream(const Stream &) = delete;
    Stream &operator=(const Stream &) = delete;
    ~Stream()
    {
        std::free(store);
    }

    // A long line, numbered number, starts.
    void begin(std::uint64_t number)
    {
        line = number;
    }

    // Take [p, e) as more of the line; returns the start of the next line,
    // or nullptr when the line goes on past e.
    [[gnu::noinline]] const char *more(const char *p, const char *e)
    {
        if (plan.listed)
            return whole(p, e);
        char *o = out.at;
        for (;;) {
            if (mode != Mode::idle) { // in a wanted field: its bytes up to its end
                const char *q = fardelim<K>(rule, p);
                o = fieldbytes(o, p, static_cast<std::size_t>(q - p));
                if (q == e)
                    break;
                separated = separated || *q != rule.term;
                o = fieldend(o);
                p = q;
                continue;
            }
            const char *q = e;
            if (want < plan.wanted || !started || lay.leaves(separated)) {
                q = pass(p, e);
            } else if (const void *nl =
                           std::memchr(p, rule.term, static_cast<std::size_t>(e - p))) {
                q = static_cast<const char *>(nl);
            }
            if (q == e)
                break;
            if (*q == rule.term) {
                o = end(o, true);
                out.at = o;
                return q + 1;
            }
            o = fieldstart(o);
            p = q;
        }
        out.at = o;
        return nullptr;
    }

    // End the line where the input ends; its output ends at out.at.
    [[gnu::noinline]] void end()
    {
        if (!plan.listed) {
            out.at = end(out.at, false);
        } else if (!rule.blank(store, store + used)) {
            store[used] = rule.term;
            out.at = listedline<K>(rule, out, out.at, listed, store, used, false);
        }
        restart(); // and memory grown for the line goes back
    }

  private:
    enum class Mode { idle, out, hold }; // the field in progress: none wanted, written, held

    const Rule rule;
    const Plan &plan;
    const Layout<true> lay; // what joins the fields, and what ends the line
    const Listed listed;    // the list, where the plan has one
    Output &out;
    Fields<0> held;                // the fields held, in store, or empty
    std::uint64_t line = 1;        // the line's number, from 1
    std::int64_t seen = 0;         // fields started so far, which may be more than 2^31
    std::uint64_t carry = 0;       // how the next window starts: Rule::carried
    bool started = false;          // the line has had a byte that is not a separator
    bool separated = false;        // the line has had a separator
    int next = 0;                  // the next request to write
    int want = 0;                  // the next wanted field the line will meet
    Mode mode = Mode::idle;        // what becomes of the field in progress
    int cur = 0;                   // the wanted field in progress
    char *store = nullptr;         // where held fields are, once a line holds any
    std::size_t cap = 0, used = 0; // its bytes, and those used

    void restart()
    {
        seen = 0;
        carry = Rule::linecarry;
        started = separated = false;
        next = want = 0;
        mode = Mode::idle;
        used = 0;
        if (cap > maxheld) { // a line held more: the memory goes back
            std::free(store);
            store = nullptr;
            cap = 0;
        }
        for (int j = 0; j < plan.wanted; j++)
            held.start[j] = held.end[j] = none;
    }

    // Hold [p, e) as more of the line, under a list, and when the line ends
    // in it, take it whole; returns the start of the next line, or nullptr.
    const char *whole(const char *p, const char *e)
    {
        const void *t = std::memchr(p, rule.term, static_cast<std::size_t>(e - p));
        const char *q = t != nullptr ? static_cast<const char *>(t) : e;
        char *o = hold(out.at, p, static_cast<std::size_t>(q - p));
        if (q == e) {
            out.at = o;
            return nullptr;
        }
        store[used] = rule.term; // in the slack, which every search may reach
        out.at = listedline<K>(rule, out, o, listed, store, used, true);
        restart();
        return q + 1;
    }

    // Pass over the fields from p to the start of the next wanted one, or
    // the line's newline, a window at a time; returns it, or e when neither
    // comes before e. The windows may run up to 63 bytes past e.
    const char *pass(const char *p, const char *e)
    {
        const std::int64_t field = want < plan.wanted ? plan.field[want] : INT64_MAX;
        for (; p < e; p += 64) {
            Masks m = classifier<K, Rule>(p, rule.sep, rule.alt, rule.term);
            auto left = static_cast<std::size_t>(e - p);
            std::uint64_t nl = lowest(m.terms & below(left));
            std::uint64_t in = nl != 0 ? nl - 1 : below(left);
            Span s = Rule::span(m.seps, in, nl, carry);
            int c = popcount(s.st);
            started = started || c != 0;
            separated = separated || (m.seps & in) != 0;
            if (field - seen <= c) {
                auto k = static_cast<int>(field - seen) - 1;
                seen = field;
                return p + ctz(drop<K>(s.st, k));
            }
            seen += c;
            if (nl != 0)
                return p + ctz(nl);
            carry = Rule::carried(s, static_cast<int>(left < 64 ? left : 64) - 1);
        }
        return e;
    }

    // Write the requests next in turn whose fields have all been seen, up
    // to field done.
    // Under -s nothing is written before the line shows a separator.
    char *drain(char *o, std::int64_t done)
    {
        if (lay.leaves(separated))
            return o;
        for (; next < plan.requests && plan.number[next] <= done; next++) {
            int j = plan.slot[next];
            o = putchecked(out, o, lay, next, held.start[j],
                           static_cast<std::size_t>(held.end[j] - held.start[j]));
        }
        return o;
    }

    // A wanted field starts, field seen of the line: written now if its
    // turn has come and it is not wanted again, and otherwise held, and
    // written from the store when its turn comes.
    char *fieldstart(char *o)
    {
        o = drain(o, seen - 1);
        bool later = false;
        for (int i = next + 1; i < plan.requests; i++)
            later = later || plan.number[i] == seen;
        bool now =
            !later && next < plan.requests && plan.number[next] == seen && !lay.leaves(separated);
        mode = now ? Mode::out : Mode::hold;
        cur = want++;
        if (!now && store == nullptr)
            o = grow(o, 0);
        if (!now)
            held.start[cur] = held.end[cur] = store + used;
        if (now && next > 0)
            o = out.put(o, lay.join, lay.joins);
        return o;
    }

    char *fieldbytes(char *o, const char *p, std::size_t n)
    {
        if (mode == Mode::out)
            return out.put(o, p, n);
        o = hold(o, p, n);
        held.end[cur] += n;
        return o;
    }

    // Add the n bytes at p to the store, grown for them where it must be.
    char *hold(char *o, const char *p, std::size_t n)
    {
        if (n > cap - used || store == nullptr)
            o = grow(o, n);
        std::memcpy(store + used, p, n);
        used += n;
        return o;
    }

    char *fieldend(char *o)
    {
        if (mode == Mode::out)
            next++;
        mode = Mode::idle;
        carry = 0; // at the separator or terminator that ends it
        return drain(o, seen);
    }

    // The line ends, with a terminator when eol is set: every request not
    // yet written is written, unless the line is of separators alone and
    // ends the input, which then gives nothing, or it holds no separator
    // and -s asks for lines that do.
    char *end(char *o, bool eol)
    {
        if (mode != Mode::idle)
            o = fieldend(o);
        if (lay.leaves(separated)) {
            restart();
            return o;
        }
        if (started || eol)
            o = drain(o, INT64_MAX);
        if (eol)
            o = out.put(o, &lay.term, 1);
        restart();
        return out.bounded(o);
    }

    // Room for n more bytes held: firstheld at first, then twice as much as
    // before, or as the line needs, up to the bound, and the held fields
    // moved there. Past the bound, or where the memory cannot be had, the
    // line ends colpick.
    [[gnu::noinline]] char *grow(char *o, std::size_t n)
    {
        const std::size_t most = heldlimit();
        const char *what = plan.listed ? "the line held for -f" : "fields held for output";
        if (n > most - used) {
            char beyond[96];
            std::snprintf(beyond, sizeof beyond, "%s %s more than %zu MiB", what,
                          plan.listed ? "takes" : "take", most >> 20);
            fail(&out, o, line, beyond, 0);
        }
        std::size_t size = cap == 0 ? firstheld : cap < most / 2 ? 2 * cap : most;
        size = size < used + n ? used + n : size;
        auto *grown = static_cast<char *>(std::realloc(store, size + slack));
        if (grown == nullptr)
            fail(&out, o, line, what, ENOMEM);
        for (int j = 0; j < plan.wanted; j++)
            if (held.start[j] != none) {
                held.end[j] = grown + (held.end[j] - held.start[j]) + (held.start[j] - store);
                held.start[j] = grown + (held.start[j] - store);
            }
        store = grown;
        cap = size;
        return o;
    }
};
} // namespace

#endif
