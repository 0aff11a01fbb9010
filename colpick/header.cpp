// The header line: see header.h.
#include "header.h"

#include "args.h"
#include "io.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace
{
// Split the first line of [p, e) by the rule of o, giving the bounds of
// each field to take in turn, quotes and all; under runs, the empty fields
// that leading and trailing separators open are left out, as no name is
// empty. Under --csv, a CR before the newline is left to the newline.
// Where the line ends, past its terminator, or nullptr where e comes first.
template <class Take> const char *split(const Options &o, const char *p, const char *e, Take take)
{
    const Separators &s = o.seps;
    const bool each = s.each || o.csv;
    auto field = [&](const char *b, const char *end) {
        if (each || b < end)
            take(b, end);
    };
    const char *f = p; // where the field starts
    bool quoted = false;
    for (; p < e; p++) {
        const char c = *p;
        if (quoted) {
            if (c == '"' && p + 1 < e && p[1] == '"')
                p++;
            else if (c == '"')
                quoted = false;
            continue;
        }
        if (o.csv && p == f && c == '"') {
            quoted = true;
        } else if (c == s.term) {
            // outside quotes, a CR before the newline was read as a byte of
            // the field, never a quoted one
            field(f, p - (o.csv && p > f && p[-1] == '\r' ? 1 : 0));
            return p + 1;
        } else if (c == s.sep || c == s.alt) {
            field(f, p);
            f = p + 1;
        }
    }
    field(f, e);
    return nullptr;
}

// Whether the field [f, e) reads as the name n, each backslash of n taking
// the byte after it: under --csv, a field that starts with a quote reads
// without its quotes, "" as one.
bool same(const char *f, const char *e, bool csv, const Name &n)
{
    bool quoted = csv && f < e && *f == '"';
    f += quoted ? 1 : 0;
    for (std::size_t i = 0;;) {
        int c = -1; // the field's next byte, -1 past its last
        while (f < e && c < 0) {
            if (quoted && *f == '"' && !(f + 1 < e && f[1] == '"'))
                quoted = false, f++;
            else
                c = static_cast<unsigned char>(*f), f += quoted && *f == '"' ? 2 : 1;
        }
        int d = -1;
        if (i < n.len) {
            i += n.at[i] == '\\' ? 1 : 0; // a name ends with no backslash alone
            d = static_cast<unsigned char>(n.at[i++]);
        }
        if (c != d)
            return false;
        if (c < 0)
            return true;
    }
}
} // namespace

std::size_t readheader(const Options &o, Output &out, int fd, Buffers &b)
{
    std::size_t held = 0;
    for (;;) {
        if (held == b.inroom && b.inroom < insize)
            b.growin();
        if (held == b.inroom)
            fail(nullptr, nullptr, 1, "the header line does not fit in 256 KiB", 0);
        const std::ptrdiff_t got = fill(out, fd, b.in + held, b.inroom - held);
        if (got < 0)
            fail(nullptr, nullptr, 1, "read error", errno);
        if (got == 0)
            return held;
        const char *from = b.in + held;
        held += static_cast<std::size_t>(got);
        // only a read that brings a terminator can end the line: the line
        // is split again from its start only then
        if (std::memchr(from, o.seps.term, static_cast<std::size_t>(got)) != nullptr &&
            split(o, b.in, b.in + held, [](const char *, const char *) {}) != nullptr)
            return held;
    }
}

Plan resolved(const Plan &asked, const char *p, const char *e)
{
    Pick picks[maxargs];
    for (int i = 0; i < asked.requests; i++)
        picks[i] = asked.pick[i];
    std::int32_t at = 0; // the field's number
    split(asked.opt, p, e, [&](const char *b, const char *end) {
        at++;
        for (int i = 0; i < 2 * asked.requests; i++) {
            Endpoint &x = i % 2 == 0 ? picks[i / 2].lo : picks[i / 2].hi;
            if (x.named && same(b, end, asked.opt.csv, asked.names.name[x.n]))
                x = {at, false, false};
        }
    });
    for (int i = 0; i < 2 * asked.requests; i++) {
        const Endpoint &x = i % 2 == 0 ? picks[i / 2].lo : picks[i / 2].hi;
        if (x.named) {
            const Name &n = asked.names.name[x.n];
            char name[257], message[400], shownname[257];
            std::size_t len = 0;
            for (std::size_t j = 0; j < n.len && len < sizeof name; j++)
                name[len++] = n.at[j += n.at[j] == '\\' ? 1 : 0];
            std::snprintf(message, sizeof message, "%s: no field named \"%s\" in the header line",
                          n.option, shown(name, len, shownname));
            fail(nullptr, nullptr, 0, message, 0);
        }
    }
    return plan(picks, asked.requests, asked.opt);
}
