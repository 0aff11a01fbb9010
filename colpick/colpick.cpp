// colpick: write chosen space-separated fields of each input line.
//
// Input is read in large blocks. The fields of a line are gathered in L, each
// followed by a zero byte, up to the highest field number asked for; the rest
// of the line is skipped with memchr. Output is gathered in a block too, and
// written when full, or when the input is about to make us wait.
#include <cerrno>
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
constexpr std::size_t blksize = std::size_t{128} * 1024;
constexpr std::size_t maxout = std::size_t{maxargs} * maxline; // the longest line written
constexpr std::size_t slack = 16; // room for whole-word reads and copies
constexpr const char *nobytes = "fields up to the last one wanted take more than 4096 bytes";

char L[maxline + slack];
char *fp[maxfields + 1];  // fp[i] starts field i; fp[nf] ends the last
int nf;                   // fields of the current line
std::int32_t fv[maxargs]; // the field numbers asked for, from 1
int mf = -1;              // last index in fv
bool fnd;                 // a separator ended the last field

int need;           // fields to store per line: the highest number asked for, capped
char *w;            // write position in L
bool started;       // a byte other than a leading space was seen
bool skipping;      // every field wanted is stored: skip to the line end
unsigned long line; // number of the current input line, from 1
int rerr;           // errno of a failed read

char ib[blksize + slack];
char ob[blksize + maxout + slack]; // a block, and room to finish a line past it
std::size_t on;                    // bytes waiting in ob

// Copy n bytes in whole 16-byte words, up to 15 bytes past both ends, into
// the slack that follows each buffer: a copy of fixed size has no branch on
// the length, and field lengths vary too much to predict.
inline void copy(char *d, const char *s, std::size_t n)
{
    for (std::size_t i = 0; i < n; i += 16)
        std::memcpy(d + i, s + i, 16);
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

void writeout()
{
    if (!writeall(1, ob, on)) {
        std::fprintf(stderr, "colpick: write error: %s\n", std::strerror(errno));
        std::exit(1);
    }
    on = 0;
}

[[noreturn]] void toolong(const char *what)
{
    writeout();
    std::fprintf(stderr, "colpick: line %lu: %s\n", line, what);
    std::exit(1);
}

// Write field n of the current line, counted from 0, at o; nothing when
// there is none. Returns the end of what was written.
char *putf(char *o, long long n)
{
    if (n < 0 || n >= nf)
        return o;
    auto len = static_cast<std::size_t>(fp[n + 1] - fp[n] - 1);
    copy(o, fp[n], len);
    return o + len;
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

// The line has ended, by a newline or, when eol is false, by the end of input.
void endline(bool eol)
{
    if (!eol && !started)
        return;
    if (!skipping)
        endfield();
    if (on > blksize)
        writeout();
    char *o = ob + on; // a local: a store through o might change on, as far as the compiler knows
    for (int i = 0; i <= mf; i++) {
        if (i > 0)
            *o++ = ' ';
        o = putf(o, static_cast<long long>(fv[i]) - 1);
    }
    if (eol)
        *o++ = '\n';
    on = static_cast<std::size_t>(o - ob);
    newline();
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

// Store the fields of the current line from p, until a newline (returned,
// not taken), the end of the block e, or the close of the last field wanted.
// The line state is kept in locals meanwhile: after each store into L the
// compiler would otherwise have to read every file-scope variable again.
const char *fields(const char *p, const char *e)
{
    char *o = w;
    int n = nf;
    bool sep = fnd, st = started;
    while (p < e && *p != '\n') {
        if (*p == ' ') {
            p++;
            if (!st || sep)
                continue; // a leading space, or one more in a run: dropped
            *o++ = '\0';  // the space that ends field n
            fp[++n] = o;
            sep = true;
            if (n == need) {
                skipping = true;
                break;
            }
            if (n == maxfields)
                toolong("more than 256 fields");
            if (o == L + maxline)
                toolong(nobytes);
        } else if (n == need) {
            st = skipping = true; // no field is wanted: nothing to store
            break;
        } else {
            st = true;
            sep = false;
            const char *q = delim(p, e);
            auto len = static_cast<std::size_t>(q - p);
            if (len >= static_cast<std::size_t>(L + maxline - o)) // and the zero byte
                toolong(nobytes);
            copy(o, p, len);
            o += len;
            p = q;
        }
    }
    w = o;
    nf = n;
    fnd = sep;
    started = st;
    return p;
}

// Take the bytes [p, e) of the input, one line after another.
void scan(const char *p, const char *e)
{
    while (p < e) {
        if (skipping) {
            p = static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
            if (p == nullptr)
                return;
        } else {
            p = fields(p, e);
        }
        if (p < e && *p == '\n') {
            endline(true);
            p++;
        }
    }
}

// Fill ib; 0 at the end of input or on a read error. Output waiting for a
// reader goes out first whenever the read might wait.
std::size_t fill()
{
    if (on > 0) {
        pollfd p = {0, POLLIN, 0};
        if (poll(&p, 1, 0) <= 0)
            writeout();
    }
    ssize_t n = readin(0, ib, blksize);
    if (n < 0) {
        rerr = errno;
        return 0;
    }
    return static_cast<std::size_t>(n);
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
    if (argc - 1 > maxargs) // fv cannot hold them
        refuse("colpick: at most 256 field numbers may be given\n");
    for (int i = 1; i < argc; i++) {
        std::int32_t &v = fv[i - 1];
        if (!number(argv[i], &v))
            usage();
        if (v > need)
            need = v > maxfields ? maxfields + 1 : v; // past fp: such a line is refused
    }
    mf = argc - 2;

    newline();
    while (std::size_t n = fill())
        scan(ib, ib + n);
    // A last line cut short by a read error is not the line the input holds:
    // only one that the end of input ends is written without its newline.
    if (rerr == 0)
        endline(false);
    writeout();
    if (rerr != 0) {
        std::fprintf(stderr, "colpick: read error: %s\n", std::strerror(rerr));
        return 1;
    }
    return 0;
}
