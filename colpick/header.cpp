// The header line: see header.h.
#include "header.h"

#include "args.h"
#include "io.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
// Split the first line of [p, e) by the rule of o, each field read as a
// name into fields, where given: under --csv, a quoted field without its
// quotes, "" as one quote, and a CR before the newline left to the
// newline. Under runs, the empty field that trailing separators open is
// left out: no name is empty. Where the line ends, past its terminator, or
// nullptr where e comes first.
const char *split(const Options &o, const char *p, const char *e, std::vector<std::string> *fields)
{
    const Separators &s = o.seps;
    const bool each = s.each || o.csv;
    std::string f;
    bool start = true, quoted = false;
    auto put = [&] {
        if (fields != nullptr && (each || !f.empty()))
            fields->push_back(f);
        f.clear();
    };
    for (const char *const b = p; p < e; p++) {
        const char c = *p;
        if (quoted) {
            if (c != '"')
                f += c;
            else if (p + 1 < e && p[1] == '"')
                f += '"', p++;
            else
                quoted = false;
            continue;
        }
        if (o.csv && start && c == '"') {
            quoted = true;
            start = false;
            continue;
        }
        start = false;
        if (c == s.term) {
            // outside quotes, a CR before the newline is one of the field's
            // bytes as written, never a quoted one
            if (o.csv && p > b && p[-1] == '\r' && !f.empty())
                f.pop_back();
            put();
            return p + 1;
        }
        if (c == s.sep || c == s.alt) {
            put();
            start = true;
        } else {
            f += c;
        }
    }
    put();
    return nullptr;
}

// The name as it reads, each backslash taking the byte after it.
std::string unescaped(const Name &n)
{
    std::string s;
    for (std::size_t i = 0; i < n.len; i++)
        s += n.at[i] == '\\' && i + 1 < n.len ? n.at[++i] : n.at[i];
    return s;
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
            split(o, b.in, b.in + held, nullptr) != nullptr)
            return held;
    }
}

Plan resolved(const Plan &asked, const char *p, const char *e)
{
    std::vector<std::string> fields;
    split(asked.opt, p, e, &fields);
    Pick picks[maxargs];
    for (int i = 0; i < asked.requests; i++) {
        picks[i] = asked.pick[i];
        for (Endpoint *x : {&picks[i].lo, &picks[i].hi}) {
            if (!x->named)
                continue;
            const Name &n = asked.names.name[x->n];
            const std::string want = unescaped(n);
            const auto at = std::find(fields.begin(), fields.end(), want);
            if (at == fields.end()) {
                char message[400], name[257];
                std::snprintf(message, sizeof message,
                              "%s: no field named \"%s\" in the header line", n.option,
                              shown(want.data(), want.size(), name));
                fail(nullptr, nullptr, 0, message, 0);
            }
            *x = {static_cast<std::int32_t>(at - fields.begin() + 1), false, false};
        }
    }
    return plan(picks, asked.requests, asked.opt);
}
