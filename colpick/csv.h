// The CSV engine, for --csv: records whose fields may be quoted. A field
// that begins with a quote runs to the next quote that is not doubled, and
// holds separators and newlines; a quote anywhere else is a byte like any
// other, and so are the bytes after a closing quote, up to the separator.
// A record ends at a newline outside quotes, and its end is written as it
// stands: a carriage return before that newline goes with it, not with the
// last field.
//
// Each block is scanned forward once, a window at a time: the quotes of the
// window that count, prefix-xored, give the bytes inside quotes, and the
// separators and newlines outside them, its cuts, are indexed. Each record
// is then written from the index, its picks resolved to fields as --complement
// resolves them (names in fields.h), through the writer's pieces. A record
// longer than half the block is held whole, its end found with the quote
// state carried from read to read, and then taken as a block of its own.
// Built once for each set of kernels, for the one rule --csv takes.
#ifndef COLPICK_CSV_H
#define COLPICK_CSV_H

#include "buffers.h"
#include "fields.h"
#include "io.h"
#include "kernels.h"
#include "plan.h"
#include "scan.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
// The terminators a record may end with, as putbytes reads them: 32 bytes
// and more from where it starts.
const char csvterms[64] = "\r\n";

// What a window's quotes leave to the next: each a bit of the window's
// last byte of input.
struct Quoting {
    std::uint64_t inside = 0;  // it is inside quotes
    std::uint64_t start = 1;   // the byte after it starts a field
    std::uint64_t quote = 0;   // it is a quote that opens, closes or is doubled
    std::uint64_t lenient = 0; // it is a quote taken as a byte of its field
};

// The cuts of a window, its separators and newlines outside quotes, from
// its quotes q and its separators and newlines sn, each within the input,
// whose last byte is bit last. A run of quotes counts only where it starts
// a field or starts inside quotes: a plain prefix xor counts every quote,
// so that the first run that does not count is cleared and the xor taken
// again, until none is left. Well-formed CSV has none, and takes one xor.
template <const Kernels &K>
[[gnu::always_inline]] inline std::uint64_t cuts(Quoting &c, std::uint64_t q, std::uint64_t sn,
                                                 int last)
{
    const std::uint64_t quotes = q;
    if (c.lenient != 0)             // a run of content quotes goes on from the window before
        q &= ~((~q & (q + 1)) - 1); // the quotes from bit 0 up
    std::uint64_t x, cut;
    for (;;) {
        x = prefixxor<K>(q) ^ (0 - c.inside);
        cut = sn & ~x;
        const std::uint64_t before = (x << 1) | c.inside, starts = (cut << 1) | c.start;
        const std::uint64_t stray = q & ~((q << 1) | c.quote) & ~before & ~starts;
        if (stray == 0)
            break;
        q &= ~(((q + lowest(stray)) ^ q) & q); // that run, from its lowest bit up
    }
    c.inside = x >> last & 1;
    c.start = cut >> last & 1;
    c.quote = q >> last & 1;
    c.lenient = (quotes & ~q) >> last & 1;
    return cut;
}

// What a request gives on a record: fields lo to hi, a range where range
// is set; the empty field where lo is 0; nothing at all where slot is clear.
struct Want {
    std::int64_t lo, hi;
    bool slot, range;
};

// The cuts of the window at w, of which left bytes are input, and its
// newlines, quoted or not, in n: the one step of every scan of records.
template <const Kernels &K>
[[gnu::always_inline]] inline std::uint64_t windowcuts(Quoting &c, const char *w, std::size_t left,
                                                       char sep, std::uint64_t &n)
{
    const std::uint64_t in = below(left);
    const Masks m = K.classify(w, sep, sep, '\n');
    const std::uint64_t q = K.classify(w, '"', '"', '"').seps & in;
    n = m.terms & in;
    return cuts<K>(c, q, (m.seps & in) | n, left < 64 ? static_cast<int>(left) - 1 : 63);
}

template <const Kernels &K> class Csv
{
  public:
    Csv(const Plan &p, Output &o) : ls(p), out(o), sep(p.opt.seps.sep) {}

    Csv(const Csv &) = delete;
    Csv &operator=(const Csv &) = delete;
    ~Csv()
    {
        std::free(index);
        std::free(store);
    }

    // The records of [p, e) that end there, which is the end of the input
    // read so far and holds a newline; returns where the unfinished one
    // starts, and the newlines before it, quoted ones too, so that line
    // numbers count the input's lines.
    [[gnu::noinline]] Progress block(const char *p, const char *e)
    {
        room(p, e);
        Quoting c;
        std::uint64_t lines = 0;
        const std::uint32_t *y = ends;
        cutindex(c, p, e, lines, y);
        const char *r = p;
        const std::uint32_t *f = index; // the first cut of the record at r
        char *o = out.at;
        for (const std::uint32_t *k = ends; k < y; k++) {
            const std::uint32_t *i = index + *k;
            o = record(o, r, p, f, static_cast<std::size_t>(i - f), p + *i, true);
            r = p + *i + 1;
            f = i + 1;
        }
        out.at = o;
        for (const char *q = r; (q = static_cast<const char *>(std::memchr(
                                     q, '\n', static_cast<std::size_t>(e - q)))) != nullptr;
             q++)
            lines--;
        return {r, lines};
    }

    // A record too long for the block starts, at line number.
    void begin(std::uint64_t number)
    {
        line = number;
        used = 0;
        newlines = 0;
        carry = Quoting();
    }

    // Take [p, e) as more of the record held; returns the start of the next
    // record, or nullptr when it goes on past e.
    [[gnu::noinline]] const char *more(const char *p, const char *e)
    {
        for (const char *w = p; w < e; w += 64) {
            std::uint64_t n;
            const std::uint64_t nl =
                windowcuts<K>(carry, w, static_cast<std::size_t>(e - w), sep, n) & n;
            if (nl == 0) {
                newlines += static_cast<std::uint64_t>(popcount(n));
                continue;
            }
            const auto at = static_cast<std::size_t>(ctz(nl));
            const char *q0 = w + at;
            newlines += static_cast<std::uint64_t>(popcount(n & below(at + 1)));
            hold(p, static_cast<std::size_t>(q0 - p));
            store[used] = '\n';
            store[used + 1] = '\n';
            block(store, store + used + 1);
            shrink();
            return q0 + 1;
        }
        hold(p, static_cast<std::size_t>(e - p));
        return nullptr;
    }

    // The newlines of the record held last, its own one counted.
    std::uint64_t heldlines() const
    {
        return newlines;
    }

    // The input ends in the record held.
    void end()
    {
        last(store, used, line);
        shrink();
    }

    // The last record of the input, the len bytes at r, at line number,
    // which no newline ends: written without one, unless it is empty. A
    // quoted field it leaves open ends colpick, after the records before.
    [[gnu::noinline]] void last(char *r, std::size_t len, std::uint64_t number)
    {
        if (len == 0)
            return;
        r[len] = '\n';
        room(r, r + len);
        Quoting c;
        std::uint64_t lines = 0;
        const std::uint32_t *y = ends;
        const std::uint32_t *x = cutindex(c, r, r + len, lines, y);
        if (c.inside != 0) {
            const char *open = opened(r, r + len);
            for (const char *q = r; (q = static_cast<const char *>(std::memchr(
                                         q, '\n', static_cast<std::size_t>(open - q)))) != nullptr;
                 q++)
                number++;
            fail(&out, out.at, number, "a quoted field is open at the end of the input", 0);
        }
        out.at = record(out.at, r, r, index, static_cast<std::size_t>(x - index), r + len, false);
    }

  private:
    const Listed ls;
    Output &out;
    const char sep;
    std::uint32_t *index = nullptr; // the cuts of a block, from its start
    std::uint32_t *ends = nullptr;  // the place in index of each record's end
    std::size_t cuts_room = 0;      // entries index holds
    std::size_t ends_room = 0;      // entries ends holds
    char *store = nullptr;          // the record held
    std::size_t cap = 0, used = 0;  // its bytes, and those used
    std::uint64_t line = 1;         // the line the record held starts on
    std::uint64_t newlines = 0;     // the newlines held
    Quoting carry;                  // the quote state at the end of what is held

    // Index the cuts of [p, e) as offsets from p, and the place in that
    // index of each record's end, from ends up to y, so that the records are
    // taken with no test of each cut; returns the end of the index, and
    // counts the newlines, quoted ones too, into lines. Built once, for a
    // block and for the last record alike: a call a block costs nothing.
    [[gnu::noinline]] std::uint32_t *cutindex(Quoting &c, const char *p, const char *e,
                                              std::uint64_t &lines, const std::uint32_t *&y)
    {
        std::uint32_t *x = index, *z = ends;
        for (const char *w = p; w < e; w += 64) {
            std::uint64_t n;
            const std::uint64_t cut = windowcuts<K>(c, w, static_cast<std::size_t>(e - w), sep, n);
            lines += static_cast<std::uint64_t>(popcount(n));
            // the ends of records, two stored whatever the window holds
            const auto at = static_cast<std::uint32_t>(x - index);
            std::uint64_t t = cut & n;
            const int records = popcount(t);
            for (int k = 0; k < 2; k++, t &= t - 1)
                z[k] = at + static_cast<std::uint32_t>(popcount(cut & (lowest(t) - 1)));
            if (records > 2)
                for (std::uint32_t *u = z + 2; t != 0; u++, t &= t - 1)
                    *u = at + static_cast<std::uint32_t>(popcount(cut & (lowest(t) - 1)));
            z += records;
            x = dense(x, static_cast<std::uint32_t>(w - p), cut);
        }
        y = z;
        return x;
    }

    // Where the quoted field open at the end of [p, e) begins, byte by byte:
    // only for the message that names its line.
    const char *opened(const char *p, const char *e) const
    {
        const char *open = p;
        bool starts = true, inside = false;
        for (const char *s = p; s < e; s++) {
            if (inside) {
                if (*s == '"' && s + 1 < e && s[1] == '"')
                    s++;
                else if (*s == '"')
                    inside = false;
            } else if (*s == '"' && starts) {
                inside = true;
                open = s;
                starts = false;
            } else {
                starts = *s == sep || *s == '\n';
            }
        }
        return open;
    }

    // Room in the index for the cuts of [p, e), and the eight it may store
    // past them; and for the ends of its records, and two past them. A block
    // is at most insize bytes, and may be cut anywhere, so it is given room
    // for a cut of each byte; a record held whole, longer, is one record,
    // and its cuts are counted first, so that the index is no larger than
    // they need.
    void room(const char *p, const char *e)
    {
        const auto n = static_cast<std::size_t>(e - p);
        const std::size_t most = n <= insize ? n : count(p, e), records = n <= insize ? n : 1;
        if (most + 9 <= cuts_room && records + 3 <= ends_room)
            return;
        std::free(index);
        index = static_cast<std::uint32_t *>(std::malloc((most + records + 12) * sizeof *index));
        if (index == nullptr)
            fail(&out, out.at, line, "the line held for --csv", ENOMEM);
        ends = index + most + 9;
        cuts_room = most + 9;
        ends_room = records + 3;
    }

    // The cuts of [p, e), counted as cutindex finds them.
    std::size_t count(const char *p, const char *e) const
    {
        Quoting c;
        std::size_t n = 0;
        for (const char *w = p; w < e; w += 64) {
            std::uint64_t terms;
            n += static_cast<std::size_t>(
                popcount(windowcuts<K>(c, w, static_cast<std::size_t>(e - w), sep, terms)));
        }
        return n;
    }

    // Add the n bytes at p to the record held, up to the bound of io.h.
    void hold(const char *p, std::size_t n)
    {
        const std::size_t most = heldlimit();
        if (n > most - used) {
            char beyond[96];
            std::snprintf(beyond, sizeof beyond, "the line held for --csv takes more than %zu MiB",
                          most >> 20);
            fail(&out, out.at, line, beyond, 0);
        }
        if (n + 2 > cap - used || store == nullptr) {
            std::size_t size = cap == 0 ? firstheld : cap < most / 2 ? 2 * cap : most;
            size = size < used + n + 2 ? used + n + 2 : size;
            auto *grown = static_cast<char *>(std::realloc(store, size + slack));
            if (grown == nullptr)
                fail(&out, out.at, line, "the line held for --csv", ENOMEM);
            store = grown;
            cap = size;
        }
        std::memcpy(store + used, p, n);
        used += n;
    }

    // Memory grown for a record held goes back, past what is kept for the
    // records after.
    void shrink()
    {
        used = 0;
        if (cap > maxheld) {
            std::free(store);
            store = nullptr;
            cap = 0;
        }
        if (cuts_room > insize + 9) {
            std::free(index);
            index = ends = nullptr;
            cuts_room = ends_room = 0;
        }
    }

    // Write the record from r to its newline at nl, whose separators are
    // the k cuts at f, offsets from base, and its terminator when eol is
    // set: what its picks give, the bytes counted first, so that room is
    // made for them at once where it can be.
    char *record(char *o, const char *r, const char *base, const std::uint32_t *f, std::size_t k,
                 const char *nl, bool eol)
    {
        if (ls.lay.leaves(k != 0))
            return o;
        // a carriage return before the newline is the terminator's, unless it separates
        const bool cr = eol && nl > r && nl[-1] == '\r' && (k == 0 || base + f[k - 1] != nl - 1);
        const Record fs = {r, base, f, static_cast<std::int64_t>(k) + 1, nl - (cr ? 1 : 0)};
        Want w[maxargs + 1];
        const int n = ls.complement ? unnamed(fs.nf, w) : picked(fs.nf, w);
        std::uint64_t most = 2;
        for (int i = 0; i < n; i++)
            if (w[i].slot)
                most += ls.lay.joins +
                        (w[i].lo == 0
                             ? 0
                             : static_cast<std::uint64_t>(fs.to(w[i].hi) - fs.from(w[i].lo)) +
                                   static_cast<std::uint64_t>(w[i].hi - w[i].lo) * ls.lay.joins);
        const char *term = csvterms + (cr ? 0 : 1);
        const std::size_t terms = eol ? (cr ? 2 : 1) : 0;
        if (most > out.room(o))
            o = out.flush(o);
        if (most > out.room(o))
            return out.bounded(write<true>(o, fs, w, n, term, terms));
        return out.bounded(Output::within(o, write<false>(o, fs, w, n, term, terms),
                                          static_cast<std::size_t>(most)));
    }

    // Where the fields of a record are: field i, from 1, from from(i) to
    // to(i), of nf.
    struct Record {
        const char *r, *base;
        const std::uint32_t *f;
        std::int64_t nf;
        const char *last; // the end of the last field
        [[gnu::always_inline]] const char *from(std::int64_t i) const
        {
            return i == 1 ? r : base + f[i - 2] + 1;
        }
        [[gnu::always_inline]] const char *to(std::int64_t i) const
        {
            return i == nf ? last : base + f[i - 1];
        }
    };

    // The picks of the list on a record of nf fields.
    int picked(std::int64_t nf, Want *w) const
    {
        for (int i = 0; i < ls.requests; i++) {
            std::int64_t lo, hi;
            const bool some = names(ls.pick[i], nf, lo, hi);
            w[i] = ls.pick[i].range ? Want{lo, hi, some, true}
                   : some           ? Want{lo, lo, true, false}
                                    : Want{0, 0, true, false};
        }
        return ls.requests;
    }

    // Under --complement, the runs of fields that no pick names.
    int unnamed(std::int64_t nf, Want *w) const
    {
        std::int64_t a[maxargs + 1], z[maxargs + 1];
        const int runs = unnamedruns(ls, nf, a, z);
        for (int j = 0; j < runs; j++)
            w[j] = {a[j], z[j], true, true};
        return runs;
    }

    // Write what the wants w give, and the terminator's bytes: a range as
    // its bytes stand where the separator alone joins, and otherwise field
    // by field, joined as the fields are.
    template <bool Checked>
    char *write(char *o, const Record &fs, const Want *w, int n, const char *term,
                std::size_t terms)
    {
        int slots = 0;
        for (int i = 0; i < n; i++) {
            if (!w[i].slot)
                continue;
            if (slots++ > 0)
                o = putjoins<Checked>(out, o, ls.lay);
            if (w[i].lo == 0)
                continue;
            if (!w[i].range || ls.way == Ranges::verbatim) {
                const char *b = fs.from(w[i].lo);
                o = putbytes<Checked>(out, o, b, static_cast<std::size_t>(fs.to(w[i].hi) - b));
                continue;
            }
            for (std::int64_t j = w[i].lo; j <= w[i].hi; j++) {
                if (j > w[i].lo)
                    o = putjoins<Checked>(out, o, ls.lay);
                const char *b = fs.from(j);
                o = putbytes<Checked>(out, o, b, static_cast<std::size_t>(fs.to(j) - b));
            }
        }
        return terms != 0 ? putbytes<Checked>(out, o, term, terms) : o;
    }
};
} // namespace

#endif
