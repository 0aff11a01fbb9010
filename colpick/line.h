// The line engine: each line that ends in the block is searched from its
// start for the fields wanted, which are then written in the order asked
// for. The lines that end within 64 bytes of where one starts share the
// masks of those bytes; on short lines, the fields of all those lines are
// found at once, by carries along the masks.
#ifndef COLPICK_LINE_H
#define COLPICK_LINE_H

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
// Take the wanted fields of a line from the window at w: ls holds the starts
// of its fields, en the byte past each, and nl its newline, or nothing when
// the line goes on past the window. Each field in turn is the lowest start
// left; with none left it is empty, at the newline. False if a field runs
// past the window.
inline bool pick(const char *w, std::uint64_t ls, std::uint64_t en, std::uint64_t nl)
{
    for (int j = 0; j < nw; j++) {
        // the fields not wanted; with no start left there is none to skip,
        // however far the next field asked for
        for (int g = gap[j]; g > 0 && ls != 0; g--)
            ls &= ls - 1;
        std::uint64_t b = (ls | nl) & (0 - (ls | nl));
        std::uint64_t end = en & (0 - b);
        if (end == 0)
            return false;
        ls &= ls - 1;
        fp[j] = w + ctz(b);
        fe[j] = w + ctz(end);
    }
    return true;
}

// Find the wanted fields of a line from entry j of fw on, a window of 64
// bytes at a time from the window at p, whose masks are m; k fields have
// been passed before it, and prev says that the byte before it belongs to a
// field. Returns the window where the search stopped: that of the line's
// newline, or of its last wanted field.
template <const Kernels &K>
const char *walk(const char *p, Masks m, int j = 0, std::int32_t k = 0, std::uint64_t prev = 0)
{
    for (;; m = K.classify(p)) {
        std::uint64_t nl = m.n & (0 - m.n); // the line's newline, if in the window
        std::uint64_t f = ~(m.s | m.n) & (nl - 1);
        std::uint64_t st = f & ~((f << 1) | prev); // where fields start
        std::uint64_t en = ~f & ((f << 1) | prev); // the byte past each field
        bool moved = false;
        while (j < nw) {
            std::int64_t d = std::int64_t{fw[j]} - k; // the d-th start in the window
            if (d > __builtin_popcountll(st))
                break;
            std::uint64_t b = drop<K>(st, static_cast<int>(d) - 1);
            b &= 0 - b;
            fp[j] = p + ctz(b);
            k = fw[j];
            st &= ~(b | (b - 1));
            std::uint64_t end = en & (0 - b);
            if (end == 0) { // runs past the window: go on from its end
                fe[j++] = p = delim<K>(p + 64);
                prev = 0;
                moved = true;
                break;
            }
            fe[j++] = p + ctz(end);
        }
        if (moved)
            continue;
        if (j == nw || nl != 0) {
            for (; j < nw; j++)
                fp[j] = fe[j] = none;
            return p;
        }
        k += __builtin_popcountll(st);
        prev = f >> 63;
        p += 64;
    }
}

// Find the wanted fields of the line at p and return its newline: that at e
// when the line is unfinished. m holds the masks of the window at p.
template <const Kernels &K> const char *fields(const char *p, const char *e, Masks m)
{
    // Most often every field wanted starts in the first window, or the line
    // ends there.
    if (need <= 64) {
        std::uint64_t nl = m.n & (0 - m.n);
        std::uint64_t f = ~(m.s | m.n) & (nl - 1);
        std::uint64_t st = f & ~(f << 1), en = (~f & (f << 1)) | nl;
        if ((__builtin_popcountll(st) >= need || nl != 0) && pick(p, st, en, nl))
            return nl != 0 ? p + ctz(nl) : newline<K>(p + 64, e);
    }
    // The newline is in this window or the next, as often as not: searching
    // both again costs less than a branch on where it is.
    return newline<K>(walk<K>(p, m), e);
}

// Write a line of the window at w and its newline: ls holds the starts of its
// fields, en the byte past each, nl its newline. Each field asked for is the
// start left after skipping those before it, found afresh, so that nothing
// is stored between finding the fields and writing them. A line in one
// window has at most 32 fields, each shorter than the window. At least one
// field is asked for: R of them, or any number when R is 0; sk is skip.
template <int R>
inline char *putnear(char *o, const char *w, std::uint64_t ls, std::uint64_t en, std::uint64_t nl,
                     const int *sk)
{
    const int m = R != 0 ? R : mf + 1;
#pragma GCC unroll 2
    for (int i = 0; i < m; i++) {
        std::uint64_t x = ls;
        for (int k = sk[i]; k > 0; k--)
            x &= x - 1;
        std::uint64_t b = (x | nl) & (0 - (x | nl)); // none left: empty, at the newline
        int at = ctz(b);
        auto n = static_cast<std::size_t>(ctz(en & (0 - b)) - at);
        std::memcpy(o, w + at, 32);
        if (n > 32)
            std::memcpy(o + 32, w + at + 32, 32);
        o += n;
        *o++ = ' ';
    }
    o[-1] = '\n'; // in place of the space after the last field
    return o;
}

// The same for any fields asked for: they are found once each, in ascending
// order, and then written.
inline char *putfar(char *o, const char *w, std::uint64_t ls, std::uint64_t en, std::uint64_t nl,
                    const int * /* sk */)
{
    pick(w, ls, en, nl);
    return endline(emit(o), true);
}

// Write each line of the window at w whose newline is in n, by put. The
// field bounds of every line are taken from masks of the whole window: the
// k-th start bit after a newline starts field k, and the end bit after it
// ends it.
template <char *(*put)(char *, const char *, std::uint64_t, std::uint64_t, std::uint64_t,
                       const int *)>
inline char *eachline(char *o, const char *w, std::uint64_t n, std::uint64_t st, std::uint64_t en,
                      const int *sk)
{
    for (; n != 0; n &= n - 1) {
        std::uint64_t nl = n & (0 - n), ls = st & (nl - 1);
        st ^= ls;
        o = put(o, w, ls, en, nl, sk);
    }
    return o;
}

// The bytes of fields 1 to need of every line in the window of masks m,
// which starts a line: bit i of k[w] is set when byte i is in field w, and
// k[0] is empty. An addition at each line's start carries along its spaces
// to its first field, the next along that field to the byte past it, and so
// on: the carries of the lines run side by side in one word, and the one of
// a line whose fields have run out stays at its newline.
inline void fieldmasks(Masks m, std::uint64_t *k)
{
    std::uint64_t f = ~(m.s | m.n), at = m.n << 1 | 1;
    k[0] = 0;
    for (int w = 1; w <= need; w++) {
        at = (m.s + at) & ~m.s;
        std::uint64_t past = f + at;
        k[w] = f & ~past;
        at = past & ~f;
    }
}

// Write each line of the window at w whose newline is in n, from the field
// masks of the window, whose masks are ms: request i asks for field fk[i].
// A line's field is the run of its bits before the line's newline; a
// missing one is empty, at the newline. Every line of the window is in one
// window, so each field is shorter than 64 bytes.
template <int R>
inline char *putmasked(char *o, const char *w, std::uint64_t n, Masks ms, const int *fk)
{
    const int m = R != 0 ? R : mf + 1;
    std::uint64_t k[maxmask + 1], kr[R != 0 ? std::size_t{R} : std::size_t{maxargs}];
    fieldmasks(ms, k);
    for (int i = 0; i < m; i++)
        kr[i] = k[fk[i]];
    std::uint64_t done = 0; // the bytes of the lines written
    for (; n != 0; n &= n - 1) {
        std::uint64_t nl = n & (0 - n), in = (nl - 1) & ~done;
        done = nl | (nl - 1);
#pragma GCC unroll 2
        for (int i = 0; i < m; i++) {
            std::uint64_t x = kr[i] & in;
            int at = ctz(x | nl);
            int len = ctz(~(x >> at));
            std::memcpy(o, w + at, 16);
            if (len > 16)
                std::memcpy(o + 16, w + at + 16, 48);
            o += len;
            *o++ = ' ';
        }
        o[-1] = '\n'; // in place of the space after the last field
    }
    return o;
}

// Write the lines from p, which starts a line, to the last that ends in the
// window at p, whose masks are m, from field masks when masks is set (sk is
// then nth); returns the start of the line after. Room has been made for the
// window's output.
template <int R>
inline const char *window(char *&o, const char *p, const char *e, Masks m, const int *sk,
                          bool masks)
{
    std::uint64_t n = m.n, f = ~(m.s | m.n);
    std::uint64_t st = f & ~(f << 1), en = (~f & (f << 1)) | n;
    if (e - p < 64)
        n &= (std::uint64_t{1} << (e - p)) - 1; // the newline at e ends the input, not a line
    if (n == 0)
        return p;
    line += static_cast<std::uint64_t>(__builtin_popcountll(n));
    if (masks)
        o = putmasked<R>(o, p, n, m, sk);
    else if (near)
        o = eachline<putnear<R>>(o, p, n, st, en, sk);
    else
        o = eachline<putfar>(o, p, n, st, en, sk);
    return p + 64 - __builtin_clzll(n);
}

// The lines of [p, e) that end there, each written as it is found; returns
// the start of the unfinished one. Lines that end in the window at their
// start are taken a window at a time, from its field masks when masks is
// set, longer ones field by field. R is the number of fields asked for, when
// small enough to be a constant; 0 for any.
template <const Kernels &K, int R> const char *lines(const char *p, const char *e, bool masks)
{
    // skip, or nth when the fields are taken from masks, in locals: a byte
    // stored through o may change any global
    int sk[maxargs];
    std::memcpy(sk, masks ? nth : skip, sizeof sk);
    // while o is at room or before it, a window's output fits
    const char *room = ob + obsize - 64 * static_cast<std::size_t>(mf + 2);
    char *o = ob + on;
    for (;;) {
        Masks m = K.classify(p);
        if (m.n != 0) {
            if (o > room)
                o = flush(o);
            const char *r = window<R>(o, p, e, m, sk, masks);
            if (r != p) {
                p = r;
                continue;
            }
        }
        const char *q = fields<K>(p, e, m);
        if (q == e)
            break;
        o = putline(o, static_cast<std::size_t>(q - p), true);
        line++;
        p = q + 1;
    }
    on = static_cast<std::size_t>(o - ob);
    return p;
}
} // namespace

#endif
