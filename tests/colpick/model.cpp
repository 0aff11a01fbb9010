// The model of colpick's rules: see model.h.
#include "model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <random>

// What the arguments ask for, in order: each number, and each item of each
// list given by -f LIST, -fLIST or --fields=LIST.
std::vector<Request> requests(const std::vector<std::string> &args)
{
    std::vector<Request> want;
    for (std::size_t i = 0; i < args.size(); i++) {
        std::string list;
        if (args[i] == "-f" || args[i] == "--fields")
            list = args.at(++i);
        else if (args[i].rfind("--fields=", 0) == 0)
            list = args[i].substr(9);
        else if (args[i].rfind("-f", 0) == 0)
            list = args[i].substr(2);
        else {
            want.push_back({std::stoll(args[i]), ""});
            continue;
        }
        for (std::size_t b = 0, e = 0; e != std::string::npos; b = e + 1) {
            e = list.find(',', b);
            want.push_back({0, list.substr(b, e == std::string::npos ? e : e - b)});
        }
    }
    return want;
}

namespace
{
// One end of a list item on a line of a given number of fields: a field
// number, or the last field less back.
struct End {
    bool last = false;
    long long number = 0, back = 0;
    long long on(long long fields) const
    {
        return last ? fields - back : number;
    }
};

// A request read as the field, or the range of fields, it asks for.
struct Span {
    bool range = false;
    End lo, hi; // a single field: lo
};

long long saturated(const std::string &digits)
{
    long long v = 0;
    for (char c : digits)
        v = std::min<long long>(v * 10 + (c - '0'), INT32_MAX);
    return v;
}

// Reads an end of an item at text[at], digits or NF and the -digits that
// follow it, and moves at past it; where none is there, leaves both as they are.
bool read_end(const std::string &text, std::size_t &at, End &end)
{
    auto digits = [&](std::size_t from) {
        while (from < text.size() && text[from] >= '0' && text[from] <= '9')
            from++;
        return from;
    };
    if (text.compare(at, 2, "NF") == 0) {
        end = {true, 0, 0};
        at += 2;
        if (at < text.size() && text[at] == '-' && digits(at + 1) > at + 1) {
            end.back = saturated(text.substr(at + 1, digits(at + 1) - at - 1));
            at = digits(at + 1);
        }
        return true;
    }
    if (digits(at) == at)
        return false;
    end = {false, saturated(text.substr(at, digits(at) - at)), 0};
    at = digits(at);
    return true;
}

// An item is one end alone, or two on either side of a dash, either of them
// missing: the first field, or the last.
Span span_of(const Request &q)
{
    if (q.item.empty())
        return {false, {false, q.number, 0}, {}};
    const std::string &t = q.item;
    Span p{true, {false, 1, 0}, {true, 0, 0}};
    std::size_t at = 0;
    const bool lo = read_end(t, at, p.lo);
    if (lo && at == t.size())
        return {false, p.lo, {}};
    const bool dash = at < t.size() && t[at++] == '-';
    const bool hi = dash && read_end(t, at, p.hi);
    if (!dash || at != t.size() || (!lo && !hi))
        ADD_FAILURE() << "the model takes no item [" << t << "]";
    return p;
}

// The slots of a record or line of fields, as the requests fill them,
// joined.
std::string slotted(const std::vector<Span> &spans, const std::vector<std::string> &fields,
                    const Rules &r)
{
    const long long nf = static_cast<long long>(fields.size());
    std::vector<std::string> slots;
    for (long long f = 1; r.complement && f <= nf; f++) {
        bool named = false;
        for (const Span &p : spans)
            named = named || (p.range ? std::max(p.lo.on(nf), 1LL) <= f && f <= p.hi.on(nf)
                                      : f == p.lo.on(nf));
        if (!named)
            slots.push_back(fields[static_cast<std::size_t>(f - 1)]);
    }
    for (const Span &p : spans) {
        if (r.complement)
            break;
        if (!p.range) {
            long long f = p.lo.on(nf);
            slots.push_back(f >= 1 && f <= nf ? fields[static_cast<std::size_t>(f - 1)] : "");
            continue;
        }
        for (long long f = std::max(p.lo.on(nf), 1LL); f <= std::min(p.hi.on(nf), nf); f++)
            slots.push_back(fields[static_cast<std::size_t>(f - 1)]);
    }
    std::string out;
    for (std::size_t i = 0; i < slots.size(); i++)
        out += (i > 0 ? r.join : "") + slots[i];
    return out;
}

// --csv, byte by byte: a field that starts with a quote takes every byte to
// the quote that closes it, two quotes in a row being one of its bytes, and
// then the bytes up to the separator; a quote anywhere else is a byte. A
// record ends at a newline outside quotes, and a CR before it goes with it.
// Fields are kept as they stand, quotes and all.
std::string csvmodel(const std::vector<Span> &spans, const std::string &in, const Rules &r)
{
    std::string out;
    std::size_t i = 0;
    while (i < in.size()) {
        std::vector<std::string> fields;
        std::string field, term;
        bool separated = false, eol = false;
        for (bool start = true, quoted = false; i < in.size(); i++) {
            const char c = in[i];
            if (quoted) {
                field += c;
                if (c == '"' && i + 1 < in.size() && in[i + 1] == '"')
                    field += in[++i];
                else if (c == '"')
                    quoted = false;
                continue;
            }
            if (c == '"' && start) {
                field += c;
                quoted = true;
                start = false;
                continue;
            }
            start = false;
            if (c == r.seps[0]) {
                fields.push_back(field);
                field.clear();
                separated = start = true;
            } else if (c == '\n') {
                if (!field.empty() && field.back() == '\r')
                    field.pop_back(), term.push_back('\r');
                term.push_back('\n');
                eol = true;
                i++;
                break;
            } else {
                field += c;
            }
        }
        fields.push_back(field);
        if (r.only && !separated)
            continue;
        const std::string slots = slotted(spans, fields, r);
        if (!eol && slots.empty())
            break;
        out += slots + term;
    }
    return out;
}
} // namespace

// The rules written another way: split the input into lines, drop leading
// separators and split on runs of them, or split on each separator; then
// each request fills a slot with its field, empty where the line has none,
// and a range a slot with each field of the line it covers, or, under
// --complement, each field that no request would fill a slot with fills
// one; the slots are joined by the join.
std::string model(const std::vector<Request> &want, const std::string &in, const Rules &r)
{
    std::vector<Span> spans;
    for (const Request &q : want)
        spans.push_back(span_of(q));
    std::string out;
    if (r.csv)
        return csvmodel(spans, in, r);
    for (std::size_t pos = 0; pos < in.size();) {
        std::size_t nl = in.find(r.term, pos);
        bool eol = nl != std::string::npos;
        std::string s = in.substr(pos, eol ? nl - pos : std::string::npos);
        pos = eol ? nl + 1 : in.size();
        std::size_t start = r.each ? 0 : s.find_first_not_of(r.seps);
        if (!eol && (start == std::string::npos || s.empty()))
            break;
        if (r.only && s.find_first_of(r.seps) == std::string::npos)
            continue;
        std::vector<std::string> fields;
        if (r.each) {
            for (std::size_t b = 0;;) {
                std::size_t sp = s.find_first_of(r.seps, b);
                fields.push_back(s.substr(b, sp - b));
                if (sp == std::string::npos)
                    break;
                b = sp + 1;
            }
        } else {
            s.erase(0, start == std::string::npos ? s.size() : start);
            for (std::size_t b = 0;;) {
                std::size_t sp = s.find_first_of(r.seps, b);
                fields.push_back(s.substr(b, sp - b));
                if (sp == std::string::npos)
                    break;
                b = s.find_first_not_of(r.seps, sp);
                if (b == std::string::npos) {
                    fields.push_back(""); // trailing separators open one empty field
                    break;
                }
            }
        }
        out += slotted(spans, fields, r);
        if (eol)
            out += r.term;
    }
    return out;
}

std::string model(const std::vector<long long> &want, const std::string &in, const Rules &r)
{
    std::vector<Request> numbers;
    for (long long v : want)
        numbers.push_back({v, ""});
    return model(numbers, in, r);
}

// The rules the suite runs colpick under, beside the default: each rule,
// the terminator, what joins the fields, and -s.
const std::vector<Rules> &rules()
{
    static const std::vector<Rules> all = {
        {},
        {{"-w"}, " \t"},
        {{"-d", " "}, " ", true},
        {{"-d,"}, ",", true, '\n', ","},
        {{"-d", "\\t", "-O", "::"}, "\t", true, '\n', "::"},
        {{"-z"}, " ", false, '\0'},
        {{"--zero-terminated", "--delimiter= "}, " ", true, '\0'},
        {{"-s"}, " ", false, '\n', " ", true},
        {{"-sd", ","}, ",", true, '\n', ",", true},
        {{"-wO", ""}, " \t", false, '\n', ""},
    };
    return all;
}

Rules complemented(Rules r)
{
    r.args.push_back("--complement");
    r.complement = true;
    return r;
}

// What the rule's bytes make of text written with spaces and newlines: the
// same text, split as the default splits it, under the rule.
std::string translated(const std::string &in, const Rules &r)
{
    std::string out = in;
    for (char &c : out)
        if (c == ' ')
            c = r.seps[0];
        else if (c == '\n')
            c = r.term;
    return out;
}

std::string trace(const Rules &r)
{
    std::string s = "options:";
    for (const auto &a : r.args)
        s += " [" + a + "]";
    return s;
}

// About size bytes of lines of words, runs of spaces and empty lines.
std::string text(std::size_t size)
{
    const char *const pieces[] = {"alpha", "b", "gamma delta", " ", "   ", "\t", "\n", "\n"};
    std::mt19937 rng(20261221);
    std::string s;
    while (s.size() < size)
        s += pieces[rng() % std::size(pieces)];
    return s;
}

std::vector<std::string> args_of(const std::vector<long long> &want)
{
    std::vector<std::string> args;
    for (long long v : want)
        args.push_back(std::to_string(v));
    return args;
}
