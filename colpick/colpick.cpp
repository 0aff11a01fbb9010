// colpick: write chosen space-separated fields of each input line.
//
// Input is read in large blocks and never copied into a line store: fields
// are written from where they lie in the block. Each 64-byte stretch of input
// is first turned into two bit masks, its spaces and its newlines; the field
// bounds are taken from the mask bits.
//
// With one field number (or none) and short lines, whole blocks are taken at
// once: the bytes of the wanted field are found by additions on the masks,
// whose carries run along each field and stop at its end, and the kept bytes
// are compacted straight into the output. Otherwise each line is searched
// from its start for the fields wanted, which are then written in the order
// asked for; the lines that end within 64 bytes of where one starts share
// the masks of those bytes. A line too long for the block is taken as a
// stream: a field written in the order it comes is copied straight out, and
// only fields written after a later one, or twice, are held in L.
//
// The masks come from the widest vector code the processor has, chosen once
// at start-up: AVX2, SSE2, or a plain loop on every other processor.
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

// The widest kernels the build may choose: 2 AVX2, 1 SSE2, 0 the plain loop.
// Lowered by the tests to run every path on one machine.
#ifndef COLPICK_ISA
#define COLPICK_ISA 2
#endif

namespace
{
constexpr int maxargs = 256; // field numbers on the command line
constexpr int maxchain = 8;  // single fields up to this take the block engine
constexpr std::size_t blksize = std::size_t{256} << 10; // input read at once
constexpr std::size_t maxheld = std::size_t{1} << 20;   // bytes of L
constexpr std::size_t obsize = std::size_t{256} << 10;  // output gathered before a write
constexpr std::size_t slack = 1024; // reads and writes past the end; a line's separators

std::int32_t fv[maxargs];    // the field numbers asked for, from 1
int mf = -1;                 // last index in fv
std::int32_t fw[maxargs];    // the distinct field numbers above 0 asked for, ascending
int nw;                      // entries of fw
int slot[maxargs];           // for each fv entry, its index in fw, or nw for none
const char *fp[maxargs + 1]; // where each field of fw starts in the current line
const char *fe[maxargs + 1]; // and where it ends; fp == fe when it is empty or missing
char L[maxheld + slack];     // fields of a long line held for later output
std::size_t held;            // bytes used in L

std::int64_t nf; // fields started so far in a long line, which may be more than 2^31
bool fnd;        // a long line is between fields
bool started;    // a long line has had a byte other than a space
bool out, keep;  // the field in progress is written now, or held for later
int sc;          // next entry of fv to write for a long line
int sj;          // next entry of fw a long line will meet
int cur;         // entry of fw of the field in progress, when held
bool skipping;   // nothing more is wanted from a long line

unsigned long line = 1; // number of the current input line
int rerr;               // errno of a failed read

char ib[blksize + slack];
char ob[obsize + slack];
std::size_t on; // bytes waiting in ob

struct Masks {
    std::uint64_t s, n; // bit i: byte i is a space, a newline
};

// The bit of each byte of x that equals c: byte i of the input gives bit i.
// A byte is zero after the xor exactly when adding 0x7f to its low seven
// bits carries nothing into its high bit, nor was that bit set.
inline std::uint64_t eq8(std::uint64_t x, unsigned char c)
{
    constexpr std::uint64_t ones = 0x0101010101010101, low7 = 0x7f * ones;
    std::uint64_t y = x ^ (c * ones);
    std::uint64_t z = ~(((y & low7) + low7) | y | low7); // the high bit of each zero byte
    return ((z >> 7) * 0x0102040810204080) >> 56;        // gathered into the top byte
}

// The kernels. Each returns the masks of the 64 bytes at p; p may run up to
// 63 bytes past the input, into slack that the caller masks off. The plain
// one takes eight bytes a word.
Masks classify_plain(const char *p)
{
    Masks m = {0, 0};
    for (int i = 0; i < 64; i += 8) {
        std::uint64_t x;
        std::memcpy(&x, p + i, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        x = __builtin_bswap64(x); // the first byte in the low bits
#endif
        m.s |= eq8(x, ' ') << i;
        m.n |= eq8(x, '\n') << i;
    }
    return m;
}

// Copy the bytes of s[0, 64) whose bits are set in k to d; returns how many.
// A vector kernel may store up to 64 bytes at d whatever k holds.
std::size_t compact_plain(char *d, const char *s, std::uint64_t k)
{
    std::size_t n = 0;
    for (; k != 0; k &= k - 1)
        d[n++] = s[__builtin_ctzll(k)];
    return n;
}

#if defined(__x86_64__)
[[gnu::target("sse2")]] std::uint64_t eq16(const char *p, char c)
{
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
    return static_cast<std::uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_set1_epi8(c))));
}

[[gnu::target("sse2")]] Masks classify_sse2(const char *p)
{
    return {eq16(p, ' ') | eq16(p + 16, ' ') << 16 | eq16(p + 32, ' ') << 32 |
                eq16(p + 48, ' ') << 48,
            eq16(p, '\n') | eq16(p + 16, '\n') << 16 | eq16(p + 32, '\n') << 32 |
                eq16(p + 48, '\n') << 48};
}

[[gnu::target("avx2")]] std::uint64_t eq32(__m256i v, char c)
{
    return static_cast<std::uint32_t>(
        _mm256_movemask_epi8(_mm256_cmpeq_epi8(v, _mm256_set1_epi8(c))));
}

[[gnu::target("avx2")]] Masks classify_avx2(const char *p)
{
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(p + 32));
    return {eq32(a, ' ') | eq32(b, ' ') << 32, eq32(a, '\n') | eq32(b, '\n') << 32};
}

// For each byte of kept-bits, the shuffle that gathers the kept bytes of 8;
// the second half for the upper 8 bytes of 16.
constexpr std::array<std::uint64_t, 256> gather(unsigned base)
{
    std::array<std::uint64_t, 256> t = {};
    for (unsigned k = 0; k < 256; k++) {
        unsigned n = 0;
        for (unsigned i = 0; i < 8; i++)
            if (k >> i & 1)
                t[k] |= std::uint64_t{base + i} << (8 * n++);
        for (; n < 8; n++)
            t[k] |= std::uint64_t{0x80} << (8 * n);
    }
    return t;
}
constexpr std::array<std::uint64_t, 256> gatherlo = gather(0), gatherhi = gather(8);

// 16 bytes at a time: one shuffle gathers the kept bytes of each half into
// place, and the halves are stored one after the other.
[[gnu::target("avx2,popcnt")]] std::size_t compact_avx2(char *d, const char *s, std::uint64_t k)
{
    char *d0 = d;
    for (int i = 0; i < 64; i += 16) {
        auto lo = static_cast<unsigned>(k >> i & 0xff),
             hi = static_cast<unsigned>(k >> (i + 8) & 0xff);
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        __m128i g = _mm_set_epi64x(static_cast<long long>(gatherhi[hi]),
                                   static_cast<long long>(gatherlo[lo]));
        v = _mm_shuffle_epi8(v, g);
        _mm_storel_epi64(reinterpret_cast<__m128i *>(d), v);
        d += __builtin_popcount(lo);
        auto h = static_cast<std::uint64_t>(_mm_extract_epi64(v, 1));
        std::memcpy(d, &h, 8);
        d += __builtin_popcount(hi);
    }
    return static_cast<std::size_t>(d - d0);
}
#endif

// Add with a carry in and out, the carries of the block engine.
inline std::uint64_t adc(std::uint64_t a, std::uint64_t b, std::uint64_t &c)
{
    std::uint64_t s, t;
    bool c1 = __builtin_add_overflow(a, b, &s);
    bool c2 = __builtin_add_overflow(s, c, &t);
    c = c1 || c2;
    return t;
}

inline int ctz(std::uint64_t x)
{
    return __builtin_ctzll(x);
}

[[noreturn]] void fail(const char *what, int err)
{
    std::fprintf(stderr, "colpick: %s: %s\n", what, std::strerror(err));
    std::exit(1);
}

// Wait until fd is ready for events; false, with errno set, if poll fails.
bool await(int fd, short events)
{
    pollfd p = {fd, events, 0};
    while (poll(&p, 1, -1) < 0)
        if (errno != EINTR)
            return false;
    return true;
}

// A descriptor handed to us with O_NONBLOCK set has nothing to give or no
// room: wait for it rather than fail, and leave its flags as they are.
bool again(int e)
{
#if EWOULDBLOCK != EAGAIN
    if (e == EWOULDBLOCK)
        return true;
#endif
    return e == EAGAIN;
}

// read(2) that waits out signals and an empty non-blocking descriptor: the
// bytes read, 0 at the end of input, or -1 with errno set.
ssize_t readin(int fd, char *buf, std::size_t n)
{
    for (;;) {
        ssize_t r = read(fd, buf, n);
        if (r >= 0)
            return r;
        if (errno != EINTR && !(again(errno) && await(fd, POLLIN)))
            return -1;
    }
}

// Write all n bytes at p the same way; false, with errno set, on an error.
bool writeall(int fd, const char *p, std::size_t n)
{
    while (n > 0) {
        ssize_t r = write(fd, p, n);
        if (r >= 0) {
            p += r;
            n -= static_cast<std::size_t>(r);
        } else if (errno != EINTR && !(again(errno) && await(fd, POLLOUT))) {
            return false;
        }
    }
    return true;
}

void writeout(const char *p, std::size_t n)
{
    if (!writeall(1, p, n))
        fail("write error", errno);
}

// The line before the newline at q, or the start of [p, q).
inline const char *linestart(const char *p, const char *q)
{
    while (q > p && q[-1] != '\n')
        q--;
    return q;
}

// Write the complete lines gathered before o, and keep the line still being
// gathered, unless it has grown past half the buffer. Returns where the kept
// part ends.
char *flush(const char *o)
{
    auto n = static_cast<std::size_t>(o - ob);
    auto k = static_cast<std::size_t>(linestart(ob, o) - ob);
    if (n - k > obsize / 2)
        k = n;
    writeout(ob, k);
    std::memmove(ob, ob + k, n - k);
    return ob + (n - k);
}

// Forget the output of a line that will not be finished.
char *unfinished(const char *o)
{
    return ob + (linestart(ob, o) - ob);
}

// Fill b with up to n bytes; 0 at the end of input or on a read error. The
// complete lines waiting in ob go out first whenever the read might wait.
std::size_t fill(char *b, std::size_t n)
{
    if (on > 0) {
        pollfd p = {0, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            on = static_cast<std::size_t>(flush(ob + on) - ob);
    }
    ssize_t r = readin(0, b, n);
    if (r < 0) {
        rerr = errno;
        return 0;
    }
    return static_cast<std::size_t>(r);
}

// Copy n bytes in whole 32-byte words, up to 31 bytes past both ends, into
// the slack that follows each buffer: a copy of fixed size has no branch on
// the length, and field lengths vary too much to predict.
inline void copy(char *d, const char *s, std::size_t n)
{
    for (std::size_t i = 0; i < n; i += 32)
        std::memcpy(d + i, s + i, 32);
}

// Write n bytes from p at o; past the room left, through flush.
char *put(char *o, const char *p, std::size_t n)
{
    if (static_cast<std::size_t>(o - ob) + n > obsize) {
        o = flush(o);
        if (n > obsize / 2) { // too long to gather: straight out
            writeout(ob, static_cast<std::size_t>(o - ob));
            writeout(p, n);
            return ob;
        }
    }
    copy(o, p, n);
    return o + n;
}

// Write the field of fw entry j at o; entry nw is always empty.
inline char *putf(char *o, int j)
{
    return put(o, fp[j], static_cast<std::size_t>(fe[j] - fp[j]));
}

// Write the fields of the current line in the order asked for, each followed
// by a space, looking for room before each: a line may be written many times
// over.
char *emitchecked(char *o)
{
    for (int i = 0; i <= mf; i++) {
        o = putf(o, slot[i]);
        *o++ = ' ';
    }
    return o;
}

// The same, into room that the caller has made. Globals are read into locals
// first: the compiler has to assume that a byte stored through o may change
// any of them.
inline char *emit(char *o)
{
    const int m = mf;
    for (int i = 0; i <= m; i++) {
        const int j = slot[i];
        const char *f = fp[j];
        auto n = static_cast<std::size_t>(fe[j] - f);
        std::memcpy(o, f, 32);
        if (n > 32)
            copy(o + 32, f + 32, n - 32);
        o += n;
        *o++ = ' ';
    }
    return o;
}

// End a line whose fields have been written up to o: the space after the
// last is taken back, and a newline written when eol is set.
inline char *endline(char *o, bool eol)
{
    if (mf >= 0)
        o--;
    if (eol)
        *o++ = '\n';
    return o;
}

// Write the current line, whose fields lie within len bytes, and a newline
// when eol is set.
inline char *putline(char *o, std::size_t len, bool eol)
{
    std::size_t most = (len + 1) * static_cast<std::size_t>(mf + 1);
    if (static_cast<std::size_t>(o - ob) + most > obsize)
        o = flush(o);
    o = static_cast<std::size_t>(o - ob) + most > obsize ? emitchecked(o) : emit(o);
    return endline(o, eol);
}

[[noreturn]] void overheld()
{
    writeout(ob, static_cast<std::size_t>(unfinished(ob + on) - ob));
    std::fprintf(stderr, "colpick: line %lu: fields held for later output take more than 1 MiB\n",
                 line);
    std::exit(1);
}

// The block engine, for one field number (or none): wantf is that number,
// 0 for none or one that selects nothing, -1 when the line engine is used
// instead.
int wantf = -1;

// What the block engine carries from one block to the next: whether the
// next byte starts a line, and the carry out of each addition, along spaces
// and along fields.
struct Carries {
    std::uint64_t start, s[maxchain], f[maxchain];
    int lines; // newlines met
};

// Write field W of each line of the 64 bytes at p, of which the bits of v
// hold input, and each newline.
template <int W, Masks (*classify)(const char *),
          std::size_t (*compact)(char *, const char *, std::uint64_t)>
inline char *block(char *o, const char *p, std::uint64_t v, Carries &c)
{
    Masks m = classify(p);
    std::uint64_t s = m.s & v, n = m.n & v, f = ~(s | n) & v;
    // Past the input the masks read as ones, so that a carry that reaches
    // the end of the input runs out of the block, into the next.
    std::uint64_t sx = s | ~v, fx = f | ~v;
    std::uint64_t at = ((n << 1) | c.start) & v; // the first byte of each line
    c.start = (n & (v ^ (v >> 1))) != 0;
    c.lines += __builtin_popcountll(n);
    std::uint64_t k = n;
    if constexpr (W > 0) {
        for (int i = 0; i < W; i++) {
            at = adc(sx, at, c.s[i]) & ~sx; // past the spaces: a field starts, or the line ends
            if (i + 1 < W)
                at = adc(fx, at, c.f[i]) & ~fx; // past the field
        }
        k |= f & ~adc(fx, at, c.f[W - 1]); // the run of field bytes from at
    }
    if (k != 0)
        o += compact(o, p, k);
    return o;
}

// The complete lines of [p, e), which ends with a newline.
template <int W, Masks (*classify)(const char *),
          std::size_t (*compact)(char *, const char *, std::uint64_t)>
void blocks(const char *p, const char *e)
{
    Carries c = {1, {}, {}, 0};
    char *o = ob + on;
    for (; p + 64 <= e; p += 64) {
        if (o > ob + obsize)
            o = flush(o);
        o = block<W, classify, compact>(o, p, ~std::uint64_t{0}, c);
    }
    if (p < e) {
        if (o > ob + obsize)
            o = flush(o);
        o = block<W, classify, compact>(o, p, (std::uint64_t{1} << (e - p)) - 1, c);
    }
    on = static_cast<std::size_t>(o - ob);
    line += static_cast<unsigned long>(c.lines);
}

// The block engine for field wantf, built for each.
template <Masks (*classify)(const char *),
          std::size_t (*compact)(char *, const char *, std::uint64_t)>
void blockwise(const char *p, const char *e)
{
    static_assert(maxchain == 8, "one case for each field number");
    switch (wantf) {
    case 0:
        return blocks<0, classify, compact>(p, e);
    case 1:
        return blocks<1, classify, compact>(p, e);
    case 2:
        return blocks<2, classify, compact>(p, e);
    case 3:
        return blocks<3, classify, compact>(p, e);
    case 4:
        return blocks<4, classify, compact>(p, e);
    case 5:
        return blocks<5, classify, compact>(p, e);
    case 6:
        return blocks<6, classify, compact>(p, e);
    case 7:
        return blocks<7, classify, compact>(p, e);
    default:
        return blocks<8, classify, compact>(p, e);
    }
}

// The first space or newline at or after p; the input ends in a newline.
template <Masks (*classify)(const char *)> inline const char *delim(const char *p)
{
    for (;; p += 64) {
        Masks m = classify(p);
        if (m.s != 0 || m.n != 0)
            return p + ctz(m.s | m.n);
    }
}

// The first newline at or after p; there is one at e. The next two windows
// are searched in line, at once, so that which of them holds it costs no
// branch; the rest of a long line is searched by memchr.
template <Masks (*classify)(const char *)> inline const char *newline(const char *p, const char *e)
{
    std::uint64_t a = classify(p).n, b = classify(p + 64).n;
    if ((a | b) != 0) {
        std::uint64_t z = 0 - static_cast<std::uint64_t>(a == 0); // all ones if it is in b
        return p + (z & 64) + ctz(a | (b & z));
    }
    p += 128;
    return static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(e + 1 - p)));
}

int need;          // the highest field number wanted, 0 for none
int gap[maxargs];  // fields not wanted before each entry of fw, at most 64
int skip[maxargs]; // fields before that of each entry of fv, at most 32
bool near;         // the fields asked for are few, and near the start of a line

// Take the wanted fields of a line from the window at w: ls holds the starts
// of its fields, en the byte past each, and nl its newline, or nothing when
// the line goes on past the window. Each field in turn is the lowest start
// left; with none left it is empty, at the newline. False if a field runs
// past the window.
inline bool pick(const char *w, std::uint64_t ls, std::uint64_t en, std::uint64_t nl)
{
    for (int j = 0; j < nw; j++) {
        for (int g = gap[j]; g > 0; g--)
            ls &= ls - 1; // a field not wanted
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

// Find the wanted fields of the line at p, a window of 64 bytes at a time,
// and return its newline: that at e when the line is unfinished.
// m holds the masks of the window at p.
template <Masks (*classify)(const char *)> const char *fields(const char *p, const char *e, Masks m)
{
    // Most often every field wanted starts in the first window, or the line
    // ends there.
    if (need <= 64) {
        std::uint64_t nl = m.n & (0 - m.n);
        std::uint64_t f = ~(m.s | m.n) & (nl - 1);
        std::uint64_t st = f & ~(f << 1), en = (~f & (f << 1)) | nl;
        if ((__builtin_popcountll(st) >= need || nl != 0) && pick(p, st, en, nl))
            return nl != 0 ? p + ctz(nl) : newline<classify>(p + 64, e);
    }
    std::int32_t k = 0;     // fields passed
    int j = 0;              // next entry of fw
    std::uint64_t prev = 0; // the byte before the window belongs to a field
    for (;; m = classify(p)) {
        std::uint64_t nl = m.n & (0 - m.n); // the line's newline, if in the window
        std::uint64_t f = ~(m.s | m.n) & (nl - 1);
        std::uint64_t st = f & ~((f << 1) | prev); // where fields start
        std::uint64_t en = ~f & ((f << 1) | prev); // the byte past each field
        bool moved = false;
        while (j < nw) {
            std::int64_t d = std::int64_t{fw[j]} - k; // the d-th start in the window
            if (d > __builtin_popcountll(st))
                break;
            std::uint64_t b = st;
            for (; d > 1; d--)
                b &= b - 1;
            b &= 0 - b;
            fp[j] = p + ctz(b);
            k = fw[j];
            st &= ~(b | (b - 1));
            std::uint64_t end = en & (0 - b);
            if (end == 0) { // runs past the window: go on from its end
                fe[j++] = p = delim<classify>(p + 64);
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
                fp[j] = fe[j] = L;
            // The newline is in this window or the next, as often as not:
            // searching both again costs less than a branch on nl.
            return newline<classify>(p, e);
        }
        k += __builtin_popcountll(st);
        prev = f >> 63;
        p += 64;
    }
}

// Write a line of the window at w and its newline: ls holds the starts of its
// fields, en the byte past each, nl its newline. Each field asked for is the
// start left after skipping those before it, found afresh, so that nothing
// is stored between finding the fields and writing them. A line in one
// window has at most 32 fields, each shorter than the window. At least one
// field is asked for.
inline char *putnear(char *o, const char *w, std::uint64_t ls, std::uint64_t en, std::uint64_t nl)
{
    for (int i = 0; i <= mf; i++) {
        std::uint64_t x = ls;
        for (int k = skip[i]; k > 0; k--)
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
inline char *putfar(char *o, const char *w, std::uint64_t ls, std::uint64_t en, std::uint64_t nl)
{
    pick(w, ls, en, nl);
    return endline(emit(o), true);
}

// Write each line of the window at w whose newline is in n, by put. The
// field bounds of every line are taken from masks of the whole window: the
// k-th start bit after a newline starts field k, and the end bit after it
// ends it.
template <char *(*put)(char *, const char *, std::uint64_t, std::uint64_t, std::uint64_t)>
inline char *eachline(char *o, const char *w, std::uint64_t n, std::uint64_t st, std::uint64_t en)
{
    for (; n != 0; n &= n - 1) {
        std::uint64_t nl = n & (0 - n), ls = st & (nl - 1);
        st ^= ls;
        o = put(o, w, ls, en, nl);
    }
    return o;
}

// Write the lines from p, which starts a line, to the last that ends in the
// window at p, whose masks are m; returns the start of the line after. Room
// has been made for the window's output.
inline const char *window(char *&o, const char *p, const char *e, Masks m)
{
    std::uint64_t n = m.n, f = ~(m.s | m.n);
    std::uint64_t st = f & ~(f << 1), en = (~f & (f << 1)) | n;
    if (e - p < 64)
        n &= (std::uint64_t{1} << (e - p)) - 1; // the newline at e ends the input, not a line
    if (n == 0)
        return p;
    line += static_cast<unsigned long>(__builtin_popcountll(n));
    o = near ? eachline<putnear>(o, p, n, st, en) : eachline<putfar>(o, p, n, st, en);
    return p + 64 - __builtin_clzll(n);
}

// The lines of [p, e) that end there, each written as it is found; returns
// the start of the unfinished one. Lines that end in the window at their
// start are taken a window at a time, longer ones field by field.
template <Masks (*classify)(const char *)> const char *lines(const char *p, const char *e)
{
    const std::size_t most = 64 * static_cast<std::size_t>(mf + 2); // a window's output
    char *o = ob + on;
    for (;;) {
        Masks m = classify(p);
        if (m.n != 0) {
            if (static_cast<std::size_t>(o - ob) + most > obsize)
                o = flush(o);
            const char *r = window(o, p, e, m);
            if (r != p) {
                p = r;
                continue;
            }
        }
        const char *q = fields<classify>(p, e, m);
        if (q == e)
            break;
        o = putline(o, static_cast<std::size_t>(q - p), true);
        line++;
        p = q + 1;
    }
    on = static_cast<std::size_t>(o - ob);
    return p;
}

// A long line, taken as a stream.

void newlong()
{
    nf = sc = sj = 0;
    held = 0;
    fnd = true;
    started = out = keep = skipping = false;
    for (int j = 0; j < nw; j++)
        fp[j] = fe[j] = L;
}

// Write the fields asked for next whose turn has come: all the fields up to
// done have been seen.
char *drain(char *o, std::int64_t done)
{
    for (; sc <= mf && fv[sc] <= done; sc++) {
        if (sc > 0)
            *o++ = ' ';
        o = putf(o, slot[sc]);
        if (o > ob + obsize)
            o = flush(o);
    }
    return o;
}

char *fieldstart(char *o)
{
    nf++;
    o = drain(o, nf - 1);
    out = keep = false;
    if (sj < nw && fw[sj] == nf) {
        // Written now if its turn has come and it is not wanted again;
        // otherwise held, and written from L when its turn comes.
        for (int i = sc + 1; i <= mf; i++)
            keep = keep || fv[i] == nf;
        out = !keep && sc <= mf && fv[sc] == nf;
        keep = !out;
        cur = sj++;
        fp[cur] = fe[cur] = L + held;
    }
    skipping = !out && !keep && sj == nw;
    if (out && sc > 0)
        *o++ = ' ';
    return o;
}

char *fieldbytes(char *o, const char *p, std::size_t n)
{
    if (out)
        o = put(o, p, n);
    if (keep) {
        if (n > maxheld - held) {
            on = static_cast<std::size_t>(o - ob);
            overheld();
        }
        std::memcpy(L + held, p, n);
        held += n;
        fe[cur] += n;
    }
    return o;
}

char *longend(char *o, bool eol)
{
    if (!fnd) {
        if (out)
            sc++;
        fnd = true;
    }
    if (started || eol)
        o = drain(o, INT64_MAX);
    if (eol)
        *o++ = '\n';
    line++;
    newlong();
    return o;
}

// Take [p, e) as more of a long line; returns the start of the next line,
// or nullptr when the line goes on past e.
template <Masks (*classify)(const char *)> const char *stream(const char *p, const char *e)
{
    char *o = ob + on;
    while (p < e) {
        if (o > ob + obsize)
            o = flush(o);
        if (skipping) {
            p = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
            if (p == nullptr)
                break;
        } else if (fnd) {
            while (*p == ' ')
                p++;
            if (p == e)
                break;
            if (*p != '\n') {
                started = true;
                fnd = false;
                o = fieldstart(o);
                continue;
            }
        } else {
            const char *q = delim<classify>(p);
            o = fieldbytes(o, p, static_cast<std::size_t>(q - p));
            if (q == e)
                break;
            p = q;
            if (out)
                sc++;
            out = keep = false;
            fnd = true;
            o = drain(o, nf);
            continue;
        }
        o = longend(o, true);
        on = static_cast<std::size_t>(o - ob);
        return p + 1;
    }
    on = static_cast<std::size_t>(o - ob);
    return nullptr;
}

bool blank(const char *p, const char *e)
{
    for (; p < e; p++)
        if (*p != ' ')
            return false;
    return true;
}

// Whether the lines taken since line first, in n bytes, were short enough
// for the block engine to be the faster.
bool shortlines(std::ptrdiff_t n, unsigned long first)
{
    return static_cast<unsigned long>(n) < 48 * (line - first);
}

// The whole of the input, a block at a time. Lines that end in the block
// are taken by the block engine when one field is wanted and lines are
// short, by the line engine otherwise; a line too long for the block is
// taken as a stream.
template <Masks (*classify)(const char *),
          std::size_t (*compact)(char *, const char *, std::uint64_t)>
void linewise()
{
    std::size_t kept = 0; // bytes of an unfinished line at the front of ib
    bool longline = false;
    bool dense = wantf >= 0; // the last block's lines were short
    while (std::size_t n = fill(ib + kept, blksize - kept)) {
        char *e = ib + kept + n;
        *e = '\n'; // stops every search at the end of the input
        const char *p = ib;
        if (longline) {
            p = stream<classify>(p, e);
            if (p == nullptr) {
                kept = 0;
                continue;
            }
            longline = false;
        }
        unsigned long first = line;
        const char *q = dense ? linestart(p, e) : lines<classify>(p, e);
        if (dense)
            blockwise<classify, compact>(p, q);
        dense = wantf >= 0 && shortlines(q - p, first);
        p = q;
        kept = static_cast<std::size_t>(e - p);
        if (kept > blksize / 2) {
            longline = true;
            newlong();
            stream<classify>(p, e);
            kept = 0;
        } else {
            std::memmove(ib, p, kept);
        }
    }
    char *o = ob + on;
    if (rerr != 0) {
        o = unfinished(o);
    } else if (longline) {
        o = longend(o, false);
    } else if (!blank(ib, ib + kept)) { // a last line with no newline
        ib[kept] = '\n';
        fields<classify>(ib, ib + kept, classify(ib));
        o = putline(o, kept, false);
    }
    on = static_cast<std::size_t>(o - ob);
}

// One engine for each set of kernels: flatten builds each with its kernels
// inlined, under the target of the kernels.
[[gnu::flatten]] void plain()
{
    linewise<classify_plain, compact_plain>();
}

#if defined(__x86_64__)
[[gnu::target("sse2"), gnu::flatten]] void sse2()
{
    linewise<classify_sse2, compact_plain>();
}

[[gnu::target("avx2,bmi,bmi2,popcnt"), gnu::flatten]] void avx2()
{
    linewise<classify_avx2, compact_avx2>();
}
#endif

using Engine = void (*)();

Engine choose()
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (COLPICK_ISA >= 2 && __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
        __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt"))
        return avx2;
    if (COLPICK_ISA >= 1)
        return sse2;
#endif
    return plain;
}

// The distinct field numbers wanted, ascending, and where each request finds its field.
void plan()
{
    for (int i = 0; i <= mf; i++) {
        if (fv[i] < 1)
            continue;
        int j = 0;
        while (j < nw && fw[j] < fv[i])
            j++;
        if (j == nw || fw[j] != fv[i]) {
            std::memmove(fw + j + 1, fw + j, sizeof fw[0] * static_cast<std::size_t>(nw - j));
            fw[j] = fv[i];
            nw++;
        }
    }
    for (int i = 0; i <= mf; i++) {
        slot[i] = nw;
        for (int j = 0; j < nw; j++)
            if (fw[j] == fv[i])
                slot[i] = j;
    }
    for (int j = 0; j < nw; j++) {
        std::int32_t g = fw[j] - (j > 0 ? fw[j - 1] : 0) - 1;
        gap[j] = g < 64 ? g : 64; // a line in one window has fewer fields
    }
    int skipped = 0;
    for (int i = 0; i <= mf; i++) {
        skip[i] = fv[i] < 1 || fv[i] > 32 ? 32 : fv[i] - 1; // 32 skips every field
        skipped += skip[i];
    }
    near = mf >= 0 && skipped <= 16;
    fp[nw] = fe[nw] = L;
    need = nw == 0 ? 0 : fw[nw - 1];
    if (mf < 0 || (mf == 0 && fv[0] <= maxchain))
        wantf = mf < 0 || fv[0] < 0 ? 0 : fv[0];
}

// Larger pipes mean fewer, larger reads and writes; a failure changes nothing.
void widen(int fd)
{
#ifdef F_SETPIPE_SZ
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))
        fcntl(fd, F_SETPIPE_SZ, 1 << 20);
#endif
}

// A field number as strtol reads it, saturated to 32 bits; false if none.
bool number(const char *s, std::int32_t *v)
{
    char *end;
    long n = std::strtol(s, &end, 10);
    if (end == s)
        return false;
    *v = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(n);
    return true;
}

// A command-line error: its message on standard output, and status 2 even
// when the message cannot be written, so that scripts can tell the two apart
// from a failure while running.
[[noreturn]] void refuse(const char *msg)
{
    if (!writeall(1, msg, std::strlen(msg)))
        std::fprintf(stderr, "colpick: write error: %s\n", std::strerror(errno));
    std::exit(2);
}

[[noreturn]] void usage()
{
    refuse("usage: colpick [ n ] ...\n");
}
} // namespace

int main(int argc, char **argv)
{
    if (argc - 1 > maxargs) { // fv cannot hold them
        refuse("colpick: at most 256 field numbers may be given\n");
    }
    for (int i = 1; i < argc; i++)
        if (!number(argv[i], &fv[i - 1]))
            usage();
    mf = argc - 2;
    plan();

    widen(0);
    widen(1);
    choose()();
    writeout(ob, on);
    if (rerr != 0) {
        std::fprintf(stderr, "colpick: read error: %s\n", std::strerror(rerr));
        return 1;
    }
    return 0;
}
