// colpick: write chosen space-separated fields of each input line.
//
// Input is read in large blocks and scanned with memchr: first for the end of
// the line, then for the spaces inside it. The fields of a line are gathered
// in L, each followed by a zero byte, up to the highest field number asked
// for; the rest of the line is skipped. Output is gathered in a block too and
// written when full, or when the input is about to make us wait.
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <poll.h>
#include <unistd.h>

namespace
{
constexpr int maxline = 4096;  // bytes of L: stored fields and their zero bytes
constexpr int maxfields = 256; // fields held per line
constexpr int maxargs = 256;   // field numbers on the command line
constexpr std::size_t blksize = 128 * 1024;
constexpr std::size_t slack = 16; // room for whole-word reads and copies
constexpr const char *nobytes = "fields up to the last one wanted take more than 4096 bytes";

char L[maxline + slack];
char *fp[maxfields + 2];               // fp[i] starts field i; fp[nf] ends the last
constexpr int scratch = maxfields + 1; // where gather writes what it need not keep
int nf;                                // fields of the current line
std::int32_t fv[maxargs];              // the field numbers asked for, from 1
int mf = -1;                           // last index in fv
bool fnd;                              // a separator ended the last field

int need;           // fields to store per line: the highest number asked for
char *w;            // write position in L
bool started;       // a byte other than a leading space was seen
bool skipping;      // every field needed is stored; skip to the line end
unsigned long line; // number of the current input line, from 1
int rerr;           // errno of a failed read

char ib[blksize + slack];
char ob[blksize + slack];
std::size_t on; // bytes waiting in ob

// Copy n bytes in whole 16-byte words, up to 15 bytes past both ends, into
// the slack that follows each buffer: a copy of fixed size has no branch on
// the length, and field lengths vary too much to predict.
inline void copy(char *d, const char *s, std::size_t n)
{
    for (std::size_t i = 0; i < n; i += 16)
        std::memcpy(d + i, s + i, 16);
}

void writeout()
{
    for (const char *p = ob; on > 0;) {
        ssize_t n = write(1, p, on);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            std::fprintf(stderr, "colpick: write error: %s\n", std::strerror(errno));
            std::exit(1);
        }
        p += n;
        on -= static_cast<std::size_t>(n);
    }
}

void put(const char *s, std::size_t n)
{
    if (n > blksize - on)
        writeout();
    copy(ob + on, s, n);
    on += n;
}

void putch(char c)
{
    if (on == blksize)
        writeout();
    ob[on++] = c;
}

[[noreturn]] void toolong(const char *what)
{
    writeout();
    std::fprintf(stderr, "colpick: line %lu: %s\n", line, what);
    std::exit(1);
}

// Field n of the current line, counted from 0; nothing when there is none.
void putf(long long n)
{
    if (n >= 0 && n < nf)
        put(fp[n], static_cast<std::size_t>(fp[n + 1] - fp[n] - 1));
}

void newline()
{
    w = L;
    fp[0] = L;
    nf = 0;
    started = false;
    fnd = false;
    skipping = false;
    line++;
}

// Close the current field; its zero byte always has room in L.
void endfield()
{
    *w++ = '\0';
    fp[++nf] = w;
}

void store(const char *s, std::size_t n)
{
    // keep one byte back for the zero byte that ends the field
    if (n >= static_cast<std::size_t>(L + maxline - w))
        toolong(nobytes);
    copy(w, s, n);
    w += n;
}

// A space that ends a field: close it, and open the next one if it is wanted.
void separate()
{
    endfield();
    fnd = true;
    if (nf == need)
        skipping = true;
    else if (nf == maxfields)
        toolong("more than 256 fields");
    else if (w == L + maxline)
        toolong(nobytes);
}

// The first space or newline in [p, e), or e. Words of 16 bytes are compared
// at once; the last may run up to 15 bytes past e, into the slack of ib.
inline const char *delim(const char *p, const char *e)
{
#ifdef __SSE2__
    const __m128i sp = _mm_set1_epi8(' '), nl = _mm_set1_epi8('\n');
    for (; p < e; p += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        auto m = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, sp), _mm_cmpeq_epi8(v, nl))));
        if (m != 0) {
            p += __builtin_ctz(m);
            break;
        }
    }
    return p < e ? p : e;
#else
    while (p < e && *p != ' ' && *p != '\n')
        p++;
    return p;
#endif
}

// The line has ended, by a newline or, when eol is false, by the end of input.
void endline(bool eol)
{
    if (!eol && !started)
        return;
    if (!skipping)
        endfield();
    for (int i = 0; i <= mf; i++) {
        putf(static_cast<long long>(fv[i]) - 1);
        if (i != mf)
            putch(' ');
    }
    if (eol)
        putch('\n');
    newline();
}

// Take the bytes [p, e) of the input, one line after another.
void scan(const char *p, const char *e)
{
    while (p < e) {
        if (skipping) {
            p = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
            if (p == nullptr)
                return;
        }
        if (*p == '\n') {
            endline(true);
            p++;
        } else if (*p == ' ') {
            if (started && !fnd)
                separate();
            p++; // a leading space, or one more in a run: dropped
        } else if (nf == need) {
            started = skipping = true; // no field is wanted: nothing to store
        } else {
            started = true;
            fnd = false;
            const char *q = delim(p, e);
            store(p, static_cast<std::size_t>(q - p));
            p = q;
            if (p < e && *p == ' ') { // the usual end of a field, taken here at once
                separate();
                p++;
            }
        }
    }
}

// Fill ib; 0 at the end of input or on a read error. Output waiting for a
// reader goes out first whenever the read might block.
std::size_t fill()
{
    if (on > 0) {
        pollfd p = {0, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            writeout();
    }
    for (;;) {
        ssize_t n = read(0, ib, sizeof ib);
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR) {
            rerr = errno;
            return 0;
        }
    }
}

// A field number as strtol reads it, saturated to 32 bits; false if none.
bool number(const char *s, std::int32_t *v)
{
    char *end;
    errno = 0;
    long n = std::strtol(s, &end, 10);
    if (end == s)
        return false;
    *v = n > INT32_MAX ? INT32_MAX : n < INT32_MIN ? INT32_MIN : static_cast<std::int32_t>(n);
    return true;
}

void usage()
{
    std::fputs("usage: colpick [ n ] ...\n", stdout);
    std::exit(2);
}
} // namespace

int main(int argc, char **argv)
{
    if (argc - 1 > maxargs) {
        std::fputs("colpick: at most 256 field numbers may be given\n", stdout);
        return 2;
    }
    for (int i = 1; i < argc; i++) {
        std::int32_t &v = fv[i - 1];
        if (!number(argv[i], &v))
            usage();
        if (v > need)
            need = v > maxfields ? maxfields + 1 : v;
    }
    mf = argc - 2;

    newline();
    while (std::size_t n = fill())
        scan(ib, ib + n);
    endline(false);
    writeout();
    if (rerr != 0) {
        std::fprintf(stderr, "colpick: read error: %s\n", std::strerror(rerr));
        return 1;
    }
    return 0;
}
