// The command line: see args.h.
#include "args.h"

#include "io.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifndef YTOOLS_VERSION
#define YTOOLS_VERSION "unknown"
#endif

namespace
{
const char help[] = "usage: colpick [option ...] [n ...]\n"
                    "Write fields n ... of each line of standard input, in the order given.\n"
                    "Fields are numbered from 1, and separated by runs of spaces.\n"
                    "\n"
                    "  -d C, --delimiter=C         each byte C separates fields (\\t is a tab)\n"
                    "  -w, --whitespace            runs of spaces and tabs separate fields\n"
                    "  -z, --zero-terminated       lines end with a zero byte, not a newline\n"
                    "  -O S, --output-delimiter=S  join the fields written with S\n"
                    "  -s, --only-delimited        write nothing for a line with no separator\n"
                    "      --help                  write this summary\n"
                    "      --version               write the version\n"
                    "\n"
                    "See colpick(1).\n";

[[noreturn]] void usage()
{
    refuse("usage: colpick [ n ] ...\n");
}

[[noreturn]] void done(const char *msg)
{
    if (!writeall(1, msg, std::strlen(msg)))
        fail("write error", errno);
    std::exit(0);
}

// One line naming the option, as it was written, and what is wrong with it.
[[noreturn]] void wrong(const char *option, const char *what)
{
    char msg[256];
    std::snprintf(msg, sizeof msg, "colpick: option %.64s: %s\n", option, what);
    refuse(msg);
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

// What the options have said, before they are put together.
struct Said {
    const char *delimiter = nullptr, *join = nullptr;
    char delimiter_option[80] = "", join_option[80] = ""; // as they were written, for a message
    bool whitespace = false, zero = false, only = false;
    bool unknown = false; // an option colpick does not have: the usage text
};

// The options, by their one letter and their long name; those that take a
// value are marked.
struct Known {
    const char *name;
    char letter;
    bool value;
};
const Known known[] = {
    {"delimiter", 'd', true},        {"whitespace", 'w', false},
    {"zero-terminated", 'z', false}, {"output-delimiter", 'O', true},
    {"only-delimited", 's', false},  {"help", 0, false},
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

// Take the option k, written as option, with value where it takes one.
void take(Said &said, const Known *k, const char *option, char *value)
{
    if (k == nullptr) {
        said.unknown = true;
        return;
    }
    if (k->value && value == nullptr)
        wrong(option, "a value must follow");
    switch (k->letter) {
    case 'd':
        if (value == nullptr || unescape(value) != 1)
            wrong(option, "the delimiter must be one byte");
        said.delimiter = value;
        std::snprintf(said.delimiter_option, sizeof said.delimiter_option, "%s", option);
        break;
    case 'O':
        if (value != nullptr)
            unescape(value);
        said.join = value;
        std::snprintf(said.join_option, sizeof said.join_option, "%s", option);
        break;
    case 'w':
        said.whitespace = true;
        break;
    case 'z':
        said.zero = true;
        break;
    case 's':
        said.only = true;
        break;
    default:
        done(std::strcmp(k->name, "help") == 0 ? help : "colpick (ytools) " YTOOLS_VERSION "\n");
    }
}

Options options(const Said &said)
{
    Options o;
    if (said.zero)
        o.seps.term = 0;
    if (said.delimiter != nullptr && said.whitespace)
        refuse("colpick: options -d and -w cannot be used together\n");
    if (said.whitespace)
        o.seps.alt = '\t';
    if (said.delimiter != nullptr) {
        char c = said.delimiter[0];
        if (c == o.seps.term)
            wrong(said.delimiter_option, "the delimiter cannot be the newline");
        o.seps = {c, c, o.seps.term, true};
    }
    // the fields are joined as they were separated, or as -O says
    const char *join = said.join != nullptr        ? said.join
                       : said.delimiter != nullptr ? said.delimiter
                                                   : " ";
    o.joins = std::strlen(join);
    if (o.joins > maxjoin)
        wrong(said.join_option, "the string may be at most 256 bytes");
    std::memcpy(o.join, join, o.joins);
    o.only = said.only;
    return o;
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
    Said said;
    // the field numbers, converted once all the options are known, so that
    // too many of them are refused before any is read, as ever
    char *numbers[maxargs];
    int count = 0;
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
            if (k != nullptr && !k->value && eq != nullptr)
                wrong(option, "takes no value");
            char *value = nullptr;
            if (k != nullptr && k->value)
                value = eq != nullptr ? a + (eq - a) + 1 : i + 1 < argc ? argv[++i] : nullptr;
            take(said, k, option, value);
        } else if (opts && a[0] == '-' && letter(a[1])) {
            for (char *p = a + 1; *p != 0; p++) {
                const Known *k = lookup(*p, nullptr, 0);
                char option[3] = {'-', *p, 0};
                if (k == nullptr || !k->value) {
                    take(said, k, option, nullptr);
                    continue;
                }
                take(said, k, option, p[1] != 0 ? p + 1 : i + 1 < argc ? argv[++i] : nullptr);
                break;
            }
        } else {
            if (count < maxargs)
                numbers[count] = a;
            count++;
        }
    }
    if (count > maxargs)
        refuse("colpick: at most 256 field numbers may be given\n");
    if (said.unknown)
        usage();
    c.opt = options(said);
    for (int i = 0; i < count; i++)
        if (!number(numbers[i], &c.number[i]))
            usage();
    c.count = count;
    return c;
}
