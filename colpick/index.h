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
#include "scan.h"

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
// Where they are sparse, four windows at a time that hold none are passed
// over with one test, or memchr goes from each newline to the next.
template <const Kernels &K> std::uint32_t *index(const char *c, std::size_t n, bool sparse)
{
    std::uint32_t *x = nx;
    const char *w = c, *end = c + (n & ~std::size_t{63});
    if constexpr (K.anynl == nullptr) {
        if (sparse) {
            for (const char *q = c; (q = static_cast<const char *>(std::memchr(
                                         q, '\n', n - static_cast<std::size_t>(q - c)))) != nullptr;
                 q++)
                *x++ = static_cast<std::uint32_t>(q - c);
            return x;
        }
    } else if (sparse) {
        for (const char *four = c + (n & ~std::size_t{255}); w < four; w += 256)
            if (K.anynl(w))
                for (int i = 0; i < 256; i += 64)
                    x = flat(x, static_cast<std::uint32_t>(w + i - c), K.classify(w + i).n);
    }
    for (; w < end; w += 64)
        x = flat(x, static_cast<std::uint32_t>(w - c), K.classify(w).n);
    if (w < c + n)
        x = flat(x, static_cast<std::uint32_t>(w - c),
                 K.classify(w).n & ((std::uint64_t{1} << (n & 63)) - 1));
    return x;
}

// A window of a line: f its field bytes, st where fields start, en the byte
// past each, and nl the line's newline, when it is in the window. Every bit
// from the newline up is clear in f and st.
struct Span {
    std::uint64_t f, st, en, nl;
};

// The span of the window whose spaces are sp, with left bytes of the line
// from its start; prev is set when the byte before it belongs to a field.
// Whether the line ends in the window is as likely as not: nl is worked out
// with no branch.
inline Span span(std::uint64_t sp, std::size_t left, std::uint64_t prev)
{
    std::uint64_t nl = static_cast<std::uint64_t>(left < 64) << (left & 63);
    std::uint64_t f = ~sp & (nl - 1), sh = (f << 1) | prev;
    return {f, f & ~sh, (~f & sh) | nl, nl};
}

// Find entries j on of fw in the span s of the window at w, as pick does,
// into a and z: up to W, or nw when W is 0. ls holds the starts not yet
// passed, and left the fields still to skip before entry j. Returns the
// entry it stopped at: one that starts past the window, or ends past it.
template <const Kernels &K, int W>
inline int find(const char *w, const Span &s, std::uint64_t &ls, int j, int &left, const int *g,
                const char **a, const char **z)
{
    const int n = W != 0 ? W : nw;
#pragma GCC unroll 2
    for (; j < n; j++) {
        if (left > 0) {
            int c = __builtin_popcountll(ls);
            if (left >= c) {     // passes every start left: however far, at once
                if (s.nl != 0) { // and the line ends here: this and the rest are empty
                    for (; j < n; j++)
                        a[j] = z[j] = w + ctz(s.nl);
                    return n;
                }
                left -= c;
                ls = 0;
            } else {
                ls = drop<K>(ls, left);
                left = 0;
            }
        }
        std::uint64_t b = (ls | s.nl) & (0 - (ls | s.nl));
        std::uint64_t end = s.en & (0 - b);
        if (end == 0)
            return j;
        ls &= ls - 1;
        a[j] = w + ctz(b);
        z[j] = w + ctz(end);
        left = g[j + 1];
    }
    return n;
}

// Find the fields of fw of the line of len bytes at p into a and z, W of
// them or nw. Most are in its first window, nearly all in its first two;
// the rest are walked to. Locals, not fp and fe, for constant W: a byte
// stored through the output pointer may change any global.
template <const Kernels &K, int W>
inline void locate(const char *p, std::size_t len, const int *g, const char **a, const char **z)
{
    const int n = W != 0 ? W : nw;
    Span s = span(K.classify(p).s, len, 0);
    std::uint64_t ls = s.st;
    int left = g[0];
    int j = find<K, W>(p, s, ls, 0, left, g, a, z);
    if (j == n) // always so when the line ends in the window
        return;
    int k = __builtin_popcountll(s.st); // starts passed before the next window
    if (ls == 0) {                      // entry j starts past the window
        p += 64;
        s = span(K.classify(p).s, len - 64, s.f >> 63);
        ls = s.st;
        j = find<K, W>(p, s, ls, j, left, g, a, z);
        if (j == n)
            return;
        k += __builtin_popcountll(s.st);
    }
    for (int i = 0; W != 0 && i < j; i++) {
        fp[i] = a[i];
        fe[i] = z[i];
    }
    if (ls != 0) { // entry j starts in the window at p and runs past it
        fp[j] = p + ctz(ls);
        p = fe[j] = delim<K>(p + 64);
        walk<K>(p, K.classify(p), j + 1, fw[j]);
    } else {
        walk<K>(p + 64, K.classify(p + 64), j, k, s.f >> 63);
    }
    for (int i = 0; W != 0 && i < W; i++) {
        a[i] = fp[i];
        z[i] = fe[i];
    }
}

// Entry j of a, of W + 1, by selects rather than an index, which would put a
// in memory.
template <int W> inline const char *pickof(const char *const *a, int j)
{
    const char *r = a[W];
    for (int i = 0; i < W; i++)
        r = j == i ? a[i] : r;
    return r;
}

// The lines of [p, e) that end there, each written as it is found; returns
// the start of the unfinished one. W is nw and R the number of fields asked
// for, when they are small enough to be constants; 0 for any.
template <const Kernels &K, int W, int R>
const char *indexed(const char *p, const char *e, bool sparse)
{
    int g[maxargs + 1], s[2]; // R is at most 2
    for (int j = 0; j < (W != 0 ? W : nw); j++)
        g[j] = gap[j];
    g[W != 0 ? W : nw] = 0;
    for (int i = 0; i < R; i++)
        s[i] = slot[i];
    const char *a[3], *z[3]; // the fields of the current line: W is at most 2
    a[W] = z[W] = none;
    char *o = ob + on;
    for (const char *c = p; c < e; c += stretch) {
        auto n =
            static_cast<std::size_t>(e - c) < stretch ? static_cast<std::size_t>(e - c) : stretch;
        const std::uint32_t *x = index<K>(c, n, sparse);
        line += static_cast<std::uint64_t>(x - nx);
        // The lines that end in the stretch give at most R bytes for each
        // of theirs: room for them all is made once, where it can be.
        auto most = static_cast<std::size_t>(c + n - p) * R;
        if (static_cast<std::size_t>(o - ob) + most > obsize)
            o = flush(o);
        bool roomy = static_cast<std::size_t>(o - ob) + most <= obsize;
        for (const std::uint32_t *i = nx; i < x; i++) {
            const char *q = c + *i;
            auto len = static_cast<std::size_t>(q - p);
            if (W == 0) {
                locate<K, 0>(p, len, g, fp, fe);
                o = putline(o, len, true);
                p = q + 1;
                continue;
            }
            locate<K, W>(p, len, g, a, z);
            if (!roomy) {
                for (int k = 0; k < W; k++) {
                    fp[k] = a[k];
                    fe[k] = z[k];
                }
                o = putline(o, len, true);
            } else {
#pragma GCC unroll 2
                for (int k = 0; k < R; k++) {
                    const char *b = W == 1 ? pickof<W>(a, s[k]) : a[s[k]];
                    auto m = static_cast<std::size_t>((W == 1 ? pickof<W>(z, s[k]) : z[s[k]]) - b);
                    o = putfield(o, b, m);
                }
                o[-1] = '\n';
            }
            p = q + 1;
        }
    }
    on = static_cast<std::size_t>(o - ob);
    return p;
}

// The shapes of request that the line engines are built for, with their
// counts made constants, and any other. L<W, R> builds them for a set of
// kernels: bywindow as lines<K, R> and byindex as indexed<K, W, R>, each a
// function of its own, so that its loop over lines keeps its values in
// registers.
struct Build {
    const char *(*bywindow)(const char *p, const char *e, bool masks);
    const char *(*byindex)(const char *p, const char *e, bool sparse);
};

constexpr int shapes = 4;

template <template <int, int> class L>
constexpr Build builds[shapes] = {
    {L<1, 1>::bywindow, L<1, 1>::byindex},
    {L<1, 2>::bywindow, L<1, 2>::byindex},
    {L<2, 2>::bywindow, L<2, 2>::byindex},
    {L<0, 0>::bywindow, L<0, 0>::byindex},
};

// The shape of the fields asked for.
inline int shape()
{
    if (nw == 1 && mf == 0) // 1
        return 0;
    if (nw == 1 && mf == 1) // 1 1, 0 1
        return 1;
    if (nw == 2 && mf == 1) // 2 1
        return 2;
    return 3;
}
} // namespace

#endif
