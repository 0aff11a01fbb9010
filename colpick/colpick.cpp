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
#include <poll.h>
#include <unistd.h>

namespace
{
constexpr int maxline = 4096;  // bytes of L: stored fields and their zero bytes
constexpr int maxfields = 256; // fields held per line
constexpr int maxargs = 256;   // field numbers on the command line
constexpr std::size_t blksize = 128 * 1024;

char L[maxline];
char *fp[maxfields + 1];  // fp[i] starts field i; fp[nf] ends the last
int nf;                   // fields of the current line
std::int32_t fv[maxargs]; // the field numbers asked for, from 1
int mf = -1;              // last index in fv
bool fnd;                 // a separator ended the last field

int need;           // fields to store per line: the highest number asked for
char *w;            // write position in L
bool started;       // a byte other than a leading space was seen
bool skipping;      // every field needed is stored; skip to the line end
unsigned long line; // number of the current input line, from 1
int rerr;           // errno of a failed read

char ib[blksize];
char ob[blksize];
std::size_t on; // bytes waiting in ob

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
    std::memcpy(ob + on, s, n);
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
    skipping = need == 0;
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
        toolong("fields up to the last one wanted take more than 4096 bytes");
    std::memcpy(w, s, n);
    w += n;
}

// Take the bytes [p, e) of the current line, which hold no newline.
void scan(const char *p, const char *e)
{
    if (!started) {
        while (p < e && *p == ' ')
            p++;
        if (p == e)
            return;
        started = true;
    }
    while (!skipping) {
        if (fnd) {
            while (p < e && *p == ' ')
                p++;
            if (p == e)
                return;
            fnd = false;
        }
        auto s = static_cast<const char *>(std::memchr(p, ' ', static_cast<std::size_t>(e - p)));
        store(p, static_cast<std::size_t>((s ? s : e) - p));
        if (s == nullptr)
            return;
        endfield();
        if (nf == need)
            skipping = true;
        else if (nf == maxfields)
            toolong("more than 256 fields");
        else if (w == L + maxline)
            toolong("fields up to the last one wanted take more than 4096 bytes");
        fnd = true;
        p = s + 1;
    }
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
    while (std::size_t n = fill()) {
        for (const char *p = ib, *e = ib + n; p < e;) {
            auto nl =
                static_cast<const char *>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
            scan(p, nl ? nl : e);
            if (nl == nullptr)
                break;
            endline(true);
            p = nl + 1;
        }
    }
    endline(false);
    writeout();
    if (rerr != 0) {
        std::fprintf(stderr, "colpick: read error: %s\n", std::strerror(rerr));
        return 1;
    }
    return 0;
}
