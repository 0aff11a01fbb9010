// The line engine for lines longer than a window: the newlines of a stretch
// of input are found first, a window at a time, and written into an index;
// each line is then taken from its own start, whose length is known, with
// nothing carried from the line before.
#ifndef COLPICK_INDEX_H
#define COLPICK_INDEX_H

#include "fields.h"
#include "io.h"
#include "kernels.h"
#include "line.h"
#include "plan.h"

#include <cstddef>
#include <cstdint>

namespace
{
constexpr std::size_t stretch = std::size_t{16} << 10; // input indexed at once: it stays in cache

std::uint32_t nx[stretch + 2]; // where each newline of a stretch is, from its start

// Add the newlines of the window at offset at, whose mask is m, to the index
// at x. The first is stored whatever m holds, so that a window with one
// newline or none takes no branch (the top bit keeps ctz defined); lines
// shorter than a window go to the window engine.
inline std::uint32_t *flat(std::uint32_t *x, std::uint32_t at, std::uint64_t m)
{
    int n = __builtin_popcountll(m);
    x[0] = at + static_cast<std::uint32_t>(ctz(m | std::uint64_t{1} << 63));
    if (n > 1)
        for (std::uint32_t *y = x + 1; (m &= m - 1) != 0; y++)
            *y = at + static_cast<std::uint32_t>(ctz(m));
    return x + n;
}

// Index the newlines of the n bytes at c; returns the end of the index.
template <const Kernels &K> std::uint32_t *index(const char *c, std::size_t n)
{
    std::uint32_t *x = nx;
    const char *w = c, *end = c + (n & ~std::size_t{63});
    for (; w < end; w += 64)
        x = flat(x, static_cast<std::uint32_t>(w - c), K.classify(w).n);
    if (w < c + n)
        x = flat(x, static_cast<std::uint32_t>(w - c),
                 K.classify(w).n & ((std::uint64_t{1} << (n & 63)) - 1));
    return x;
}

// Find fields of fw from the window at w of a line, as pick does, into a and
// z: W of them, or nw when W is 0. Locals, not fp and fe, for constant W: a
// byte stored through the output pointer may change any global. Returns how
// many were found, and leaves in ls the starts past the last.
template <int W>
inline int find(const char *w, std::uint64_t &ls, std::uint64_t en, std::uint64_t nl, const int *g,
                const char **a, const char **z)
{
    const int n = W != 0 ? W : nw;
    for (int j = 0; j < n; j++) {
        for (int k = g[j]; k > 0 && ls != 0; k--)
            ls &= ls - 1;
        std::uint64_t b = (ls | nl) & (0 - (ls | nl));
        std::uint64_t end = en & (0 - b);
        if (end == 0)
            return j;
        ls &= ls - 1;
        a[j] = w + ctz(b);
        z[j] = w + ctz(end);
    }
    return n;
}

// Find the fields from entry j of fw on of a line of 64 bytes or more, whose
// first window, at p, has the field bytes f and field starts st; ls holds
// those starts left when find stopped at entry j.
template <const Kernels &K>
void resume(const char *p, std::uint64_t f, std::uint64_t st, std::uint64_t ls, int j)
{
    if (ls != 0) { // entry j starts in the window and runs past it
        fp[j] = p + ctz(ls);
        p = fe[j] = delim<K>(p + 64);
        walk<K>(p, K.classify(p), j + 1, fw[j]);
    } else {
        walk<K>(p + 64, K.classify(p + 64), j, __builtin_popcountll(st), f >> 63);
    }
}

// The lines of [p, e) that end there, each written as it is found; returns
// the start of the unfinished one. W is nw and R the number of fields asked
// for, when they are small enough to be constants; 0 for any.
template <const Kernels &K, int W, int R> const char *indexed(const char *p, const char *e)
{
    int g[maxargs], s[2]; // R is at most 2
    for (int j = 0; j < (W != 0 ? W : nw); j++)
        g[j] = gap[j];
    for (int i = 0; i < R; i++)
        s[i] = slot[i];
    char *o = ob + on;
    for (const char *c = p; c < e; c += stretch) {
        auto n = static_cast<std::size_t>(e - c);
        const std::uint32_t *x = index<K>(c, n < stretch ? n : stretch);
        line += static_cast<std::uint64_t>(x - nx);
        for (const std::uint32_t *i = nx; i < x; i++) {
            const char *q = c + *i;
            auto len = static_cast<std::size_t>(q - p);
            std::uint64_t nl = len < 64 ? std::uint64_t{1} << len : 0;
            std::uint64_t f = ~K.classify(p).s & (nl - 1);
            std::uint64_t st = f & ~(f << 1), en = (~f & (f << 1)) | nl, ls = st;
            if (W == 0) {
                int j = find<0>(p, ls, en, nl, g, fp, fe);
                if (j < nw)
                    resume<K>(p, f, st, ls, j);
                o = putline(o, len, true);
                p = q + 1;
                continue;
            }
            const char *a[3], *z[3]; // W is at most 2
            a[W] = z[W] = none;
            int j = find<W>(p, ls, en, nl, g, a, z);
            if (j < W) {
                for (int k = 0; k < j; k++) {
                    fp[k] = a[k];
                    fe[k] = z[k];
                }
                resume<K>(p, f, st, ls, j);
                for (int k = 0; k < W; k++) {
                    a[k] = fp[k];
                    z[k] = fe[k];
                }
            }
            if (static_cast<std::size_t>(o - ob) + (len + 1) * R > obsize)
                o = flush(o);
            if (static_cast<std::size_t>(o - ob) + (len + 1) * R > obsize) {
                for (int k = 0; k < W; k++) {
                    fp[k] = a[k];
                    fe[k] = z[k];
                }
                o = putline(o, len, true);
            } else {
                for (int k = 0; k < R; k++) {
                    const char *b = a[s[k]];
                    auto m = static_cast<std::size_t>(z[s[k]] - b);
                    std::memcpy(o, b, 32);
                    if (m > 32)
                        copy(o + 32, b + 32, m - 32);
                    o += m;
                    *o++ = ' ';
                }
                o[-1] = '\n';
            }
            p = q + 1;
        }
    }
    on = static_cast<std::size_t>(o - ob);
    return p;
}

// The same, with the counts of small requests made constants.
template <const Kernels &K> const char *indexed(const char *p, const char *e)
{
    if (nw == 1 && mf == 0)
        return indexed<K, 1, 1>(p, e);
    if (nw == 1 && mf == 1)
        return indexed<K, 1, 2>(p, e);
    if (nw == 2 && mf == 1)
        return indexed<K, 2, 2>(p, e);
    return indexed<K, 0, 0>(p, e);
}
} // namespace

#endif
