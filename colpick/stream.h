// The stream engine: a line too long for the block. A field written in the
// order it comes is copied straight out; only fields written after a later
// one, or twice, are held in L.
#ifndef COLPICK_STREAM_H
#define COLPICK_STREAM_H

#include "fields.h"
#include "io.h"
#include "kernels.h"
#include "plan.h"
#include "scan.h"

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr std::size_t maxheld = std::size_t{1} << 20; // bytes of L

char L[maxheld + slack]; // fields of a long line held for later output

// Where the stream engine is in a long line, which may span many blocks.
struct Stream {
    std::int64_t nf;  // fields started so far, which may be more than 2^31
    bool fnd;         // between fields
    bool started;     // the line has had a byte other than a space
    bool out, keep;   // the field in progress is written now, or held for later
    int sc;           // next entry of fv to write
    int sj;           // next entry of fw the line will meet
    int cur;          // entry of fw of the field in progress, when held
    bool skipping;    // nothing more is wanted from the line
    std::size_t held; // bytes used in L
};
Stream sl;

[[noreturn]] void overheld()
{
    writeout(ob, static_cast<std::size_t>(unfinished(ob + on) - ob));
    std::fprintf(stderr,
                 "colpick: line %" PRIu64 ": fields held for later output take more than 1 MiB\n",
                 line);
    std::exit(1);
}

void newlong()
{
    sl.nf = sl.sc = sl.sj = 0;
    sl.held = 0;
    sl.fnd = true;
    sl.started = sl.out = sl.keep = sl.skipping = false;
    for (int j = 0; j < nw; j++)
        fp[j] = fe[j] = none;
}

// Write the fields asked for next whose turn has come: all the fields up to
// done have been seen.
char *drain(char *o, std::int64_t done)
{
    for (; sl.sc <= mf && fv[sl.sc] <= done; sl.sc++) {
        if (sl.sc > 0)
            *o++ = ' ';
        o = putf(o, slot[sl.sc]);
        if (o > ob + obsize)
            o = flush(o);
    }
    return o;
}

char *fieldstart(char *o)
{
    sl.nf++;
    o = drain(o, sl.nf - 1);
    sl.out = sl.keep = false;
    if (sl.sj < nw && fw[sl.sj] == sl.nf) {
        // Written now if its turn has come and it is not wanted again;
        // otherwise held, and written from L when its turn comes.
        for (int i = sl.sc + 1; i <= mf; i++)
            sl.keep = sl.keep || fv[i] == sl.nf;
        sl.out = !sl.keep && sl.sc <= mf && fv[sl.sc] == sl.nf;
        sl.keep = !sl.out;
        sl.cur = sl.sj++;
        fp[sl.cur] = fe[sl.cur] = L + sl.held;
    }
    sl.skipping = !sl.out && !sl.keep && sl.sj == nw;
    if (sl.out && sl.sc > 0)
        *o++ = ' ';
    return o;
}

char *fieldbytes(char *o, const char *p, std::size_t n)
{
    if (sl.out)
        o = put(o, p, n);
    if (sl.keep) {
        if (n > maxheld - sl.held) {
            on = static_cast<std::size_t>(o - ob);
            overheld();
        }
        std::memcpy(L + sl.held, p, n);
        sl.held += n;
        fe[sl.cur] += n;
    }
    return o;
}

char *longend(char *o, bool eol)
{
    if (!sl.fnd) {
        if (sl.out)
            sl.sc++;
        sl.fnd = true;
    }
    if (sl.started || eol)
        o = drain(o, INT64_MAX);
    if (eol)
        *o++ = '\n';
    line++;
    newlong();
    return o;
}

// Take [p, e) as more of a long line; returns the start of the next line,
// or nullptr when the line goes on past e.
template <const Kernels &K> const char *stream(const char *p, const char *e)
{
    char *o = ob + on;
    while (p < e) {
        if (o > ob + obsize)
            o = flush(o);
        if (sl.skipping) {
            p = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
            if (p == nullptr)
                break;
        } else if (sl.fnd) {
            while (*p == ' ')
                p++;
            if (p == e)
                break;
            if (*p != '\n') {
                sl.started = true;
                sl.fnd = false;
                o = fieldstart(o);
                continue;
            }
        } else {
            const char *q = delim<K>(p);
            o = fieldbytes(o, p, static_cast<std::size_t>(q - p));
            if (q == e)
                break;
            p = q;
            if (sl.out)
                sl.sc++;
            sl.out = sl.keep = false;
            sl.fnd = true;
            o = drain(o, sl.nf);
            continue;
        }
        o = longend(o, true);
        on = static_cast<std::size_t>(o - ob);
        return p + 1;
    }
    on = static_cast<std::size_t>(o - ob);
    return nullptr;
}
} // namespace

#endif
