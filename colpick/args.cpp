// The command line: see args.h.
#include "args.h"

#include "io.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef YTOOLS_VERSION
#define YTOOLS_VERSION "unknown"
#endif

namespace
{
const char help[] =
    "usage: colpick [option ...] [n ...]\n"
    "Write fields n ... of each line of standard input, in the order given.\n"
    "Fields are numbered from 1, and separated by runs of spaces.\n"
    "\n"
    "  -f LIST, --fields=LIST      the fields of LIST, as N, N-M, N-, -M, NF, NF-k\n"
    "  -H, --header                the first line names the fields, as LIST may\n"
    "  -d C, --delimiter=C         each byte C separates fields (\\t is a tab)\n"
    "  -w, --whitespace            runs of spaces and tabs separate fields\n"
    "  -z, --zero-terminated       lines end with a zero byte, not a newline\n"
    "  -O S, --output-delimiter=S  join the fields written with S\n"
    "  -s, --only-delimited        write nothing for a line with no separator\n"
    "      --complement            write the fields that no n or LIST names\n"
    "      --csv                   read quoted fields, separated by commas or -d\n"
    "      --help                  write this summary\n"
    "      --version               write the version\n"
    "\n"
    "See colpick(1).\n";

[[noreturn]] void done(const char *msg)
{
    if (!writeall(1, msg, std::strlen(msg)))
        fail(nullptr, nullptr, 0, "write error", errno);
    std::exit(0);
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

// s with \t made a tab and \\ a backslash, in place; its length.
std::size_t unescape(char *s)
{
    char *o = s;
    for (const char *p = s; *p != 0; p++) {
        if (p[0] == '\\' && (p[1] == 't' || p[1] == '\\'))
            *o++ = *++p == 't' ? '\t' : '\\';
        else
            *o++ = *p;
    }
    *o = 0;
    return static_cast<std::size_t>(o - s);
}

bool letter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool digit(char c)
{
    return c >= '0' && c <= '9';
}

// An end of an item of a field list at s: decimal digits, saturated to 32
// bits, or NF, which takes -digits after it as its own (NF-2). Where it
// ends goes in end; false where s starts neither.
bool endpoint(const char *s, const char **end, Endpoint *e)
{
    const bool nf = s[0] == 'N' && s[1] == 'F';
    const char *d = nf ? s + 2 : s;
    if (nf && !(d[0] == '-' && digit(d[1]))) {
        *e = {0, true, false};
        *end = d;
        return true;
    }
    d += nf ? 1 : 0;
    if (!digit(*d))
        return false;
    std::int64_t n = 0;
    for (; digit(*d); d++)
        n = n * 10 + (*d - '0') > INT32_MAX ? INT32_MAX : n * 10 + (*d - '0');
    *e = {static_cast<std::int32_t>(n), nf, false};
    *end = d;
    return true;
}

} // namespace

const char *shown(const char *s, std::size_t n, char (&to)[257])
{
    char *o = to;
    for (std::size_t i = 0; i < n && i < 64; i++) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '\n' || c == '\t')
            o += std::snprintf(o, 3, "\\%c", c == '\n' ? 'n' : 't');
        else if (c < 0x20 || c == 0x7f)
            o += std::snprintf(o, 5, "\\x%02x", c);
        else
            *o++ = static_cast<char>(c);
    }
    *o = 0;
    return to;
}

namespace
{
// An end of an item that ends at e, under -H: a number or NF as endpoint
// reads them, where a dash or e follows, or else a name, the bytes up to a
// dash or e, a backslash taking the byte after it as one of them, added to
// names as written under option. A name past the last of names is not
// kept: it is an end of a request past the last kept.
bool nameend(const char *s, const char *e, const char **end, Endpoint *x, Names *names,
             const char *option)
{
    if (endpoint(s, end, x) && (*end == e || **end == '-'))
        return true;
    const char *q = s;
    while (q < e && *q != '-')
        q += *q == '\\' ? 2 : 1;
    // empty, a backslash that takes nothing, or NF with more after it
    if (q == s || q > e || (q - s == 2 && s[0] == 'N' && s[1] == 'F'))
        return false;
    *x = {names->count, false, true};
    if (names->count < maxnames)
        names->name[names->count++] = {s, static_cast<std::size_t>(q - s), option};
    *end = q;
    return true;
}

// Where the item of a list that starts at b ends: at the next comma, or,
// under -H, the next that no backslash takes; or at the end of the list.
const char *itemend(const char *b, bool names)
{
    const char *e = b;
    while (*e != 0 && *e != ',')
        e += names && *e == '\\' && e[1] != 0 ? 2 : 1;
    return e;
}

// The item of a list from b to e, read into pick: N, N-M, N- or -M, each end
// a field number or NF, or, where names is given (-H), a name, kept in
// names as written under option. False where it is not one, with what is
// wrong in why.
bool item(const char *b, const char *e, Pick *pick, char *why, std::size_t size, Names *names,
          const char *option)
{
    char name[257]; // the item, as the message names it
    const char *p = b;
    auto end = [&](const char *s, Endpoint *x) {
        return names != nullptr ? nameend(s, e, &p, x, names, option) : endpoint(s, &p, x);
    };
    Pick k = {{1, false, false}, {0, true, false}, false};
    bool ok = b < e && (*p == '-' || end(p, &k.lo));
    ok = ok && (p == e || *p == '-');
    k.range = p < e;
    k.hi = k.range ? Endpoint{0, true, false} : k.lo;
    if (ok && k.range && ++p < e)
        ok = end(p, &k.hi) && p == e;
    ok = ok && !(*b == '-' && b + 1 == e); // a dash alone
    const bool zero = (!k.lo.fromend && !k.lo.named && k.lo.n == 0) ||
                      (!k.hi.fromend && !k.hi.named && k.hi.n == 0);
    // ends that are names are in whatever order the header line puts them
    const bool down = k.range && k.lo.fromend == k.hi.fromend && !k.lo.named && !k.hi.named &&
                      (k.lo.fromend ? k.lo.n < k.hi.n : k.lo.n > k.hi.n);
    if (b == e)
        std::snprintf(why, size, "an item is empty");
    else if (!ok)
        std::snprintf(why, size, "\"%s\" is not a field, a range or NF",
                      shown(b, static_cast<std::size_t>(e - b), name));
    else if (zero)
        std::snprintf(why, size, "fields are numbered from 1");
    else if (down)
        std::snprintf(why, size, "the range \"%s\" decreases",
                      shown(b, static_cast<std::size_t>(e - b), name));
    if (b == e || !ok || zero || down)
        return false;
    *pick = k;
    return true;
}

// What the options have said, before they are put together, and the first
// thing the arguments say that ends the program, in their order: a
// refusal, or the text of --help or --version.
struct Arguments {
    // the requests, of which the first maxargs are kept: field numbers and
    // the items of lists, numbers of them field numbers
    Pick pick[maxargs];
    int requests = 0, numbers = 0;
    int list_at = -1; // the last list, which more requests than maxargs are said of
    const char *list_option = nullptr, *list = nullptr;
    const char *delimiter = nullptr, *join = nullptr;
    int delimiter_at = -1, whitespace_at = -1; // the arguments that asked for them
    int csv_at = -1, zero_at = -1;
    int newline_at = -1; // a -d of the newline, refused but for -z
    char newline_option[80] = "";
    char delimiter_option[80] = ""; // as written, for the message that names it
    bool zero = false, only = false, complement = false;
    bool header = false; // -H, anywhere among the arguments: lists may name fields
    Names names = {};
    int end_at = INT_MAX; // the argument of the first thing that ends the program
    const char *end = nullptr;
    char message[800] = "";
    int status = 2;
};

// The program ends at argument at with text and status, unless an earlier
// argument ends it already.
void stop(Arguments &said, int at, const char *text, int status)
{
    if (at >= said.end_at)
        return;
    said.end_at = at;
    said.status = status;
    said.end = text;
}

// One line naming the option, as it was written, and what is wrong with it.
void wrong(Arguments &said, int at, const char *option, const char *what)
{
    if (at >= said.end_at)
        return;
    std::snprintf(said.message, sizeof said.message, "colpick: option %.64s: %s\n", option, what);
    stop(said, at, said.message, 2);
}

// The options, by their one letter and their long name; those that take a
// value are marked.
struct Known {
    const char *name;
    char letter;
    bool value;
};
const Known known[] = {
    {"delimiter", 'd', true},
    {"whitespace", 'w', false},
    {"zero-terminated", 'z', false},
    {"output-delimiter", 'O', true},
    {"only-delimited", 's', false},
    {"fields", 'f', true},
    {"complement", 0, false}, // cut's name, and no letter, as cut has none
    {"csv", 0, false},
    {"header", 'H', false},
    {"help", 0, false},
    {"version", 0, false},
};

// The option of the letter c, or of the long name of n bytes at name.
const Known *lookup(char c, const char *name, std::size_t n)
{
    for (const Known &k : known)
        if (c != 0 ? k.letter == c : std::strlen(k.name) == n && std::strncmp(k.name, name, n) == 0)
            return &k;
    return nullptr;
}

// What is wrong with the list of -f, argument at, written as option.
void wronglist(Arguments &said, int at, const char *option, const char *value, const char *why)
{
    char message[640], name[257];
    std::snprintf(message, sizeof message, "list \"%s\": %s",
                  shown(value, std::strlen(value), name), why);
    wrong(said, at, option, message);
}

const char toomany[] = "more than 256 fields asked for";

// Take the items of the list of -f, argument at, written as option, as
// requests after those before.
void list(Arguments &said, int at, const char *option, const char *value)
{
    said.list_at = at;
    said.list_option = option[1] == '-' ? "--fields" : "-f";
    said.list = value;
    char why[320] = "the list is empty";
    bool ok = *value != 0;
    for (const char *b = value; ok; b++) {
        const char *e = itemend(b, said.header);
        Pick k;
        ok = item(b, e, &k, why, sizeof why, said.header ? &said.names : nullptr, said.list_option);
        if (ok && said.requests >= maxargs) {
            std::snprintf(why, sizeof why, "%s", toomany);
            ok = false;
        }
        if (!ok)
            break;
        said.pick[said.requests++] = k;
        if (*e == 0)
            return;
        b = e;
    }
    wronglist(said, at, option, value, why);
}

// Apply the option k, argument at, written as option, with value where it
// takes one.
void apply(Arguments &said, int at, const Known *k, const char *option, char *value)
{
    if (k == nullptr)
        return stop(said, at, "usage: colpick [ n ] ...\n", 2);
    if (k->value && value == nullptr)
        return wrong(said, at, option, "a value must follow");
    switch (k->letter) {
    case 'd':
        // \n names the newline, as \t the tab: refused as that byte is, but
        // under -z, where it may separate fields
        if (value != nullptr && std::strcmp(value, "\\n") == 0)
            value[1] = 0, value[0] = '\n';
        if (value == nullptr || unescape(value) != 1)
            return wrong(said, at, option, "the delimiter must be one byte");
        if (*value == '\n' && said.newline_at < 0) {
            said.newline_at = at;
            std::snprintf(said.newline_option, sizeof said.newline_option, "%s", option);
        }
        said.delimiter = value;
        said.delimiter_at = at;
        std::snprintf(said.delimiter_option, sizeof said.delimiter_option, "%s", option);
        break;
    case 'O':
        if (value != nullptr && unescape(value) > maxjoin)
            return wrong(said, at, option, "the string may be at most 256 bytes");
        said.join = value;
        break;
    case 'w':
        said.whitespace_at = at;
        break;
    case 'z':
        said.zero = true;
        said.zero_at = at;
        break;
    case 'f':
        if (value != nullptr)
            list(said, at, option, value);
        break;
    case 's':
        said.only = true;
        break;
    case 'H': // read before every other argument, by header()
        break;
    default:
        if (std::strcmp(k->name, "complement") == 0) {
            said.complement = true;
            break;
        }
        if (std::strcmp(k->name, "csv") == 0) {
            said.csv_at = at;
            break;
        }
        stop(said, at,
             std::strcmp(k->name, "help") == 0 ? help : "colpick (ytools) " YTOOLS_VERSION "\n", 0);
    }
}

// What the options ask for, once every argument is read; what they say
// together that ends the program is said of the later argument that says it.
Options options(Arguments &said)
{
    Options o;
    if (said.zero)
        o.seps.term = 0;
    else if (said.newline_at >= 0)
        wrong(said, said.newline_at, said.newline_option,
              "a newline ends lines; with -z, a zero byte does");
    if (said.delimiter != nullptr && said.whitespace_at >= 0)
        stop(said, said.delimiter_at > said.whitespace_at ? said.delimiter_at : said.whitespace_at,
             "colpick: options -d and -w cannot be used together\n", 2);
    // quoted fields end at a newline outside quotes, and each separator ends
    // a field: neither runs of blanks nor the zero byte fit them
    if (said.csv_at >= 0 && said.whitespace_at >= 0)
        stop(said, said.csv_at > said.whitespace_at ? said.csv_at : said.whitespace_at,
             "colpick: options --csv and -w cannot be used together\n", 2);
    if (said.csv_at >= 0 && said.zero)
        stop(said, said.csv_at > said.zero_at ? said.csv_at : said.zero_at,
             "colpick: options --csv and -z cannot be used together\n", 2);
    if (said.csv_at >= 0 && said.delimiter != nullptr && said.delimiter[0] == '"')
        wrong(said, said.delimiter_at, said.delimiter_option,
              "the quote cannot separate fields under --csv");
    if (said.whitespace_at >= 0)
        o.seps.alt = '\t';
    if (said.delimiter != nullptr) {
        char c = said.delimiter[0];
        o.seps = {c, c, o.seps.term, true};
    } else if (said.csv_at >= 0) {
        o.seps = {',', ',', o.seps.term, true};
    }
    o.csv = said.csv_at >= 0;
    // the fields are joined as they were separated, or as -O says
    const char *join = said.join != nullptr        ? said.join
                       : said.delimiter != nullptr ? said.delimiter
                       : o.csv                     ? ","
                                                   : " ";
    o.joins = std::strlen(join);
    std::memcpy(o.join, join, o.joins);
    o.only = said.only;
    o.complement = said.complement;
    return o;
}

// Whether -H or --header is among the options of argv, which are read as
// command() reads them, so that a list before it may name fields too.
bool header(int argc, char **argv)
{
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (std::strcmp(a, "--") == 0)
            return false;
        if (a[0] == '-' && a[1] == '-') {
            const char *eq = std::strchr(a + 2, '=');
            auto n = eq != nullptr ? static_cast<std::size_t>(eq - a - 2) : std::strlen(a + 2);
            const Known *k = lookup(0, a + 2, n);
            if (k != nullptr && k->letter == 'H' && eq == nullptr)
                return true;
            i += k != nullptr && k->value && eq == nullptr ? 1 : 0;
        } else if (a[0] == '-' && letter(a[1])) {
            for (const char *p = a + 1; *p != 0; p++) {
                const Known *k = lookup(*p, nullptr, 0);
                if (*p == 'H')
                    return true;
                if (k != nullptr && k->value) {
                    i += p[1] == 0 ? 1 : 0;
                    break;
                }
            }
        }
    }
    return false;
}
} // namespace

void refuse(const char *msg)
{
    if (!writeall(1, msg, std::strlen(msg)))
        std::fprintf(stderr, "colpick: write error: %s\n", std::strerror(errno));
    std::exit(2);
}

Command command(int argc, char **argv)
{
    Command c;
    Arguments said;
    said.header = header(argc, argv);
    bool opts = true;
    for (int i = 1; i < argc; i++) {
        char *a = argv[i];
        if (opts && std::strcmp(a, "--") == 0) {
            opts = false;
        } else if (opts && a[0] == '-' && a[1] == '-') {
            const char *eq = std::strchr(a + 2, '=');
            auto n = eq != nullptr ? static_cast<std::size_t>(eq - a - 2) : std::strlen(a + 2);
            const Known *k = lookup(0, a + 2, n);
            char option[80];
            std::snprintf(option, sizeof option, "--%.*s", static_cast<int>(n), a + 2);
            const int at = i;
            if (k != nullptr && !k->value && eq != nullptr) {
                wrong(said, at, option, "takes no value");
                continue;
            }
            char *value = nullptr;
            if (k != nullptr && k->value)
                value = eq != nullptr ? a + (eq - a) + 1 : i + 1 < argc ? argv[++i] : nullptr;
            apply(said, at, k, option, value);
        } else if (opts && a[0] == '-' && letter(a[1])) {
            const int at = i;
            for (char *p = a + 1; *p != 0; p++) {
                const Known *k = lookup(*p, nullptr, 0);
                char option[3] = {'-', *p, 0};
                if (k == nullptr || !k->value) {
                    apply(said, at, k, option, nullptr);
                    continue;
                }
                apply(said, at, k, option, p[1] != 0 ? p + 1 : i + 1 < argc ? argv[++i] : nullptr);
                break;
            }
        } else {
            std::int32_t n = 0;
            if (said.numbers++ < maxargs && !number(a, &n))
                stop(said, i, "usage: colpick [ n ] ...\n", 2);
            if (said.requests < maxargs)
                said.pick[said.requests] = {{n, false, false}, {n, false, false}, false};
            else if (said.requests == maxargs && said.list != nullptr)
                wronglist(said, said.list_at, said.list_option, said.list, toomany);
            said.requests++;
        }
    }
    // said after every argument, so that any other fault is told first
    if (said.complement && said.requests == 0)
        wrong(said, argc, "--complement", "no fields are named");
    // too many numbers are refused before anything else, as ever
    if (said.numbers > maxargs)
        refuse("colpick: at most 256 field numbers may be given\n");
    c.opt = options(said);
    if (said.end != nullptr && said.status == 0)
        done(said.end);
    if (said.end != nullptr)
        refuse(said.end);
    c.count = said.requests;
    std::memcpy(c.pick, said.pick, sizeof c.pick);
    c.names = said.names;
    return c;
}
