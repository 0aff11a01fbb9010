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
// separators and newlines outside them, its cuts, are kept as the window's
// mask, with the end of each record among them. Each record is then written
// from the masks: a list of numbers alone takes the cuts it needs straight
// from them; any other list indexes the record's cuts and resolves its picks
// to fields as --complement resolves them (names in fields.h). Both write
// through the writer's pieces. A record longer than half the block is held
// whole, its end found with the quote state carried from read to read, and
// then taken as a block of its own.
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

// The most cuts a record's fields are found by, where every pick is a
// number: a list of fields up to this one is written straight from the cuts.
constexpr int maxnumbered = 64;

template <const Kernels &K> class Csv
{
  public:
    Csv(const Plan &p, Output &o)
        : ls(p), out(o), sep(p.opt.seps.sep),
          upto(!p.listed && p.need <= maxnumbered && sep != '\r' ? (p.need > 0 ? p.need : 1) : 0),
          plainly(!general(p.opt)), bytejoin(p.opt)
    {
        std::memcpy(fieldno, p.number, sizeof fieldno);
    }

    Csv(const Csv &) = delete;
    Csv &operator=(const Csv &) = delete;
    ~Csv()
    {
        std::free(masks);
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
        std::uint32_t a = 0; // where the record starts, from p
        char *o = out.at;
        if (upto == 0 && static_cast<std::size_t>(e - p) <= insize) {
            // each record's picks resolved on its cuts, every one indexed
            indexroom(static_cast<std::size_t>(e - p), o);
            const std::uint32_t *y = indexed(c, p, e, lines);
            const std::uint32_t *f = index; // the first cut of the record at a
            for (const std::uint32_t *k = ends; k < y; k++) {
                const std::uint32_t *i = index + *k; // its end, among the cuts
                o = resolved(o, p, a, *i, f, static_cast<std::size_t>(i - f),
                             ending(p, a, *i, true));
                a = *i + 1;
                f = i + 1;
            }
        } else {
            const std::uint32_t *y = scan(c, p, e, lines);
            if (upto != 0) {
                o = plainly ? numbers<false>(o, p, y, a) : numbers<true>(o, p, y, a);
            } else {
                for (const std::uint32_t *k = ends; k < y; k++) {
                    o = indexing(o, p, a, *k, ending(p, a, *k, true));
                    a = *k + 1;
                }
            }
        }
        out.at = o;
        const char *r = p + a;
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
        scan(c, r, r + len, lines);
        if (c.inside != 0) {
            const char *open = opened(r, r + len);
            for (const char *q = r; (q = static_cast<const char *>(std::memchr(
                                         q, '\n', static_cast<std::size_t>(open - q)))) != nullptr;
                 q++)
                number++;
            fail(&out, out.at, number, "a quoted field is open at the end of the input", 0);
        }
        // one record: taken the general way, by its picks resolved on it
        out.at = indexing(out.at, r, 0, static_cast<std::uint32_t>(len),
                          ending(r, 0, static_cast<std::uint32_t>(len), false));
    }

  private:
    const Listed ls;
    Output &out;
    const char sep;
    // Where the list is of field numbers alone, none above maxnumbered (no
    // range, no field counted from the end, no --complement), and a
    // carriage return does not separate fields, the cuts its
    // fields need, at least one, and fieldno[i] the number of request i;
    // otherwise 0, and each record's picks are resolved on it.
    const int upto;
    std::int32_t fieldno[maxargs];
    const bool plainly;             // one byte joins the fields, and every record is written
    const Layout<false> bytejoin;   // the layout for it
    std::uint64_t *masks = nullptr; // the cuts of each window of a block, from its start
    std::uint32_t *ends = nullptr;  // each record's end, from the block's start
    std::size_t windows_room = 0;   // entries masks holds
    std::size_t ends_room = 0;      // entries ends holds
    std::uint32_t *index = nullptr; // the separators of a record resolved on it
    std::size_t index_room = 0;     // entries index holds
    char *store = nullptr;          // the record held
    std::size_t cap = 0, used = 0;  // its bytes, and those used
    std::uint64_t line = 1;         // the line the record held starts on
    std::uint64_t newlines = 0;     // the newlines held
    Quoting carry;                  // the quote state at the end of what is held

    // Give take the cuts and the newlines, quoted ones too, of each window
    // of [p, e), from the quote state c, which is left as the input's end
    // leaves it; returns the newlines.
    template <class Take>
    [[gnu::always_inline]] std::uint64_t eachwindow(Quoting &c, const char *p, const char *e,
                                                    Take take) const
    {
        Quoting s = c; // in registers, where the loop keeps it
        std::uint64_t seen = 0;
        const char *w = p;
        for (; e - w >= 64; w += 64) { // whole windows: nothing past the input to clear
            const Masks m = K.classify(w, sep, sep, '\n');
            const std::uint64_t q = K.classify(w, '"', '"', '"').seps;
            take(w, cuts<K>(s, q, m.seps | m.terms, 63), m.terms);
            seen += static_cast<std::uint64_t>(popcount(m.terms));
        }
        if (w < e) {
            std::uint64_t n;
            const std::uint64_t cut = windowcuts<K>(s, w, static_cast<std::size_t>(e - w), sep, n);
            take(w, cut, n);
            seen += static_cast<std::uint64_t>(popcount(n));
        }
        c = s;
        return seen;
    }

    // Keep the cuts of each window of [p, e), with two empty masks past
    // them, and each record's end, from ends up to what it returns, so
    // that the records are taken with no test of each cut; counts the
    // newlines, quoted ones too, into lines. Built once, for a block and
    // for the last record alike: a call a block costs nothing.
    [[gnu::noinline]] const std::uint32_t *scan(Quoting &c, const char *p, const char *e,
                                                std::uint64_t &lines)
    {
        std::uint64_t *x = masks;
        std::uint32_t *z = ends;
        lines += eachwindow(c, p, e, [&](const char *w, std::uint64_t cut, std::uint64_t n) {
            *x++ = cut;
            z = dense2(z, static_cast<std::uint32_t>(w - p), cut & n);
        });
        x[0] = x[1] = 0;
        return z;
    }

    // Index every cut of the block [p, e) as an offset from p, and the place
    // in that index of each record's end, from ends up to what it returns;
    // counts the newlines into lines.
    [[gnu::noinline]] const std::uint32_t *indexed(Quoting &c, const char *p, const char *e,
                                                   std::uint64_t &lines)
    {
        std::uint32_t *x = index, *z = ends;
        lines += eachwindow(c, p, e, [&](const char *w, std::uint64_t cut, std::uint64_t n) {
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
        });
        return z;
    }

    // Store the places of the set bits of m, plus at, from x on: two stored
    // whatever m holds, as a window holds at most two records' ends mostly.
    [[gnu::always_inline]] static std::uint32_t *dense2(std::uint32_t *x, std::uint32_t at,
                                                        std::uint64_t m)
    {
        const int n = popcount(m);
        x[0] = at + static_cast<std::uint32_t>(ctz(m | std::uint64_t{1} << 63));
        m &= m - 1;
        x[1] = at + static_cast<std::uint32_t>(ctz(m | std::uint64_t{1} << 63));
        if (n > 2)
            for (std::uint32_t *y = x + 2; (m &= m - 1) != 0; y++)
                *y = at + static_cast<std::uint32_t>(ctz(m));
        return x + n;
    }

    // The masks of the record from a to b, offsets from the block's start,
    // window by window: bit i of what it gives at window v is byte 64v + i.
    [[gnu::always_inline]] std::uint64_t within(std::size_t v, std::uint32_t a,
                                                std::uint32_t b) const
    {
        std::uint64_t m = masks[v];
        if (v == a >> 6)
            m &= ~below(a & 63);
        if (v == b >> 6)
            m &= below(b & 63);
        return m;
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

    // Room for the masks of the windows of [p, e), and the two past them;
    // and for the ends of its records, and two past them. A block is at
    // most insize bytes, and may end a record at every byte; a record held
    // whole, longer, is one record.
    void room(const char *p, const char *e)
    {
        const auto n = static_cast<std::size_t>(e - p);
        const std::size_t windows = n / 64 + 3, records = n <= insize ? n : 1;
        if (windows <= windows_room && records + 3 <= ends_room)
            return;
        std::free(masks);
        masks = static_cast<std::uint64_t *>(
            std::malloc(windows * sizeof *masks + (records + 3) * sizeof *ends));
        if (masks == nullptr)
            fail(&out, out.at, line, "the line held for --csv", ENOMEM);
        ends = reinterpret_cast<std::uint32_t *>(masks + windows);
        windows_room = windows;
        ends_room = records + 3;
    }

    // Room in the index for k separators, and the eight dense may store
    // past them: twice as much as before, up to a block's worth, so that
    // records a little longer each time do not ask for it each time. Where
    // it cannot be had, the lines finished before o are written first.
    void indexroom(std::size_t k, char *o)
    {
        if (k + 9 <= index_room)
            return;
        const std::size_t twice = index_room < insize / 2 ? 2 * index_room : insize + 9;
        const std::size_t size = k + 9 > twice ? k + 9 : twice;
        std::free(index);
        index = static_cast<std::uint32_t *>(std::malloc(size * sizeof *index));
        if (index == nullptr)
            fail(&out, o, line, "the line held for --csv", ENOMEM);
        index_room = size;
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
        if (windows_room > insize / 64 + 3) {
            std::free(masks);
            masks = nullptr;
            ends = nullptr;
            windows_room = ends_room = 0;
        }
        if (index_room > insize + 9) {
            std::free(index);
            index = nullptr;
            index_room = 0;
        }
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

    // The bytes a record ends with, as it stands.
    struct Term {
        const char *at;
        std::size_t len;
        bool cr; // a carriage return before the newline, not its last field's
    };

    // How the record from a to b, offsets from base, ends, where eol is set
    // (its newline at b): a carriage return before the newline is the
    // terminator's, unless it separates.
    Term ending(const char *base, std::uint32_t a, std::uint32_t b, bool eol) const
    {
        const bool cr = eol && b > a && base[b - 1] == '\r' && sep != '\r';
        return {csvterms + (cr ? 0 : 1), eol ? (cr ? std::size_t{2} : 1) : 0, cr};
    }

    // Write the records of the block at base whose ends the scan kept,
    // up to y, by a list of numbers alone, from a, the first one's start,
    // which it leaves at the next one's: each straight from its cuts, into
    // room made for every request taking the whole record. The loop reads
    // locals, which its stores through the output cannot change, and
    // calls nothing, so that they stay in registers: a record it cannot
    // take ends it, and is taken apart.
    template <bool G>
    [[gnu::noinline]] char *numbers(char *o, const char *base, const std::uint32_t *y,
                                    std::uint32_t &a)
    {
        const std::uint64_t *const mask = masks;
        const int want = upto, requests = ls.requests;
        const Layout<G> lay = layout<G>();
        const char *const bound = out.end();
        std::int32_t field[maxargs];
        std::memcpy(field, fieldno, sizeof field);
        std::uint32_t from = a;
        for (const std::uint32_t *k = ends; k < y; k++) {
            for (; k < y; k++) {
                const std::uint32_t b = *k;
                const std::uint64_t most = (static_cast<std::uint64_t>(b - from) + lay.joins) *
                                               static_cast<std::uint64_t>(requests) +
                                           2;
                // cut[j] and cut[j + 1] bound field j: cut[0] is past any
                // end, so that field 0 is empty, and cut[1] just before the
                // first
                std::int64_t cut[2 * maxnumbered + 2];
                if (o > bound || most > static_cast<std::uint64_t>(bound - o) ||
                    !cutsof(mask, want, from, b, cut + 2))
                    break;
                cut[0] = std::int64_t{1} << 40;
                cut[1] = static_cast<std::int64_t>(from) - 1;
                if (!lay.leaves(cut[2] != b))
                    o = Output::within(o, numbered(o, base, from, b, cut, lay, field, requests),
                                       static_cast<std::size_t>(most));
                from = b + 1;
            }
            if (k == y)
                break;
            o = apart(o, base, from, *k);
            from = *k + 1;
        }
        a = from;
        return out.bounded(o);
    }

    // The layout numbers<G> writes by.
    template <bool G> const Layout<G> &layout() const
    {
        if constexpr (G)
            return ls.lay;
        else
            return bytejoin;
    }

    // The record's first want cuts, from a to its newline at b, offsets
    // from the block's start, into cut, and perhaps more; past its end,
    // offsets past b. They are taken from the 128 bits of mask from a on,
    // with no branch on where they lie, where they hold want cuts or the
    // record's end, as they mostly do; false otherwise. The record's own
    // end is among the cuts, so that a cut of a record after it only
    // names an offset past b.
    [[gnu::always_inline]] static bool cutsof(const std::uint64_t *mask, int want, std::uint32_t a,
                                              std::uint32_t b, std::int64_t *cut)
    {
        const std::size_t v = a >> 6;
        const unsigned s = a & 63;
        const std::uint64_t m0 = mask[v], m1 = mask[v + 1], m2 = mask[v + 2];
        std::uint64_t lo = m0 >> s | (m1 << 1) << (63 - s);
        std::uint64_t hi = m1 >> s | (m2 << 1) << (63 - s);
        const int inlo = popcount(lo);
        if (inlo + popcount(hi) < (want & (0 - static_cast<int>(b - a >= 128))))
            return false;
        // the cuts of the first 64 bits, and then those of the next over
        // the ones past the first's last; an empty 64 bits gives its last
        // offset, which the next overwrite, or which is past b, as the
        // record then ends in the 128 bits
        const std::uint64_t top = std::uint64_t{1} << 63;
        for (int k = 0; k < want; k++, lo &= lo - 1)
            cut[k] = a + static_cast<std::uint32_t>(ctz(lo | top));
        std::int64_t *past = cut + inlo;
        for (int k = 0; k < want; k++, hi &= hi - 1)
            past[k] = a + 64 + static_cast<std::uint32_t>(ctz(hi | top));
        return true;
    }

    // Write the record from a to its newline at b, offsets from base, that
    // the loop of numbers cannot take: the general way where the room for
    // it is not at hand, and otherwise by its cuts found window by window.
    [[gnu::noinline]] char *apart(char *o, const char *base, std::uint32_t a, std::uint32_t b)
    {
        const std::uint64_t most = (static_cast<std::uint64_t>(b - a) + ls.lay.joins) *
                                       static_cast<std::uint64_t>(ls.requests) +
                                   2;
        if (most > out.room(o))
            return indexing(o, base, a, b, ending(base, a, b, true));
        std::int64_t cut[2 * maxnumbered + 2];
        cut[0] = std::int64_t{1} << 40;
        cut[1] = static_cast<std::int64_t>(a) - 1;
        int found = 0;
        for (std::size_t w = a >> 6; found < upto; w++) {
            for (std::uint64_t m = within(w, a, b); m != 0 && found < upto; m &= m - 1)
                cut[2 + found++] =
                    static_cast<std::int64_t>(w * 64 + static_cast<std::size_t>(ctz(m)));
            if (w == b >> 6)
                break;
        }
        while (found < upto)
            cut[2 + found++] = b;
        if (ls.lay.leaves(cut[2] != b))
            return o;
        return out.bounded(
            Output::within(o, numbered(o, base, a, b, cut, ls.lay, fieldno, ls.requests),
                           static_cast<std::size_t>(most)));
    }

    // Write the fields the numbers name, of the record from a to its
    // newline at b, offsets from base, whose cuts bound its fields, and
    // its terminator, into room made for them. Each field is clipped at the
    // end of the last, so that one past the record's end is empty.
    template <bool G>
    [[gnu::always_inline]] static char *
    numbered(char *o, const char *base, std::uint32_t a, std::uint32_t b, const std::int64_t *cut,
             const Layout<G> &lay, const std::int32_t *field, int requests)
    {
        const bool cr = base[b - (b > a ? 1 : 0)] == '\r';
        const std::int64_t stop = std::int64_t{b} - (cr ? 1 : 0);
        for (int i = 0;;) {
            const int j = field[i];
            const std::int64_t from = cut[j] + 1 < stop ? cut[j] + 1 : stop;
            const std::int64_t to = cut[j + 1] < stop ? cut[j + 1] : stop;
            const std::int64_t n = to - from;
            o = putspan<64>(o, base + from, static_cast<std::size_t>(n > 0 ? n : 0));
            if (++i == requests)
                break;
            o = putjoin(o, lay);
        }
        o[0] = cr ? '\r' : '\n';
        o[1] = '\n';
        return o + (cr ? 2 : 1);
    }

    // Write the record from a to b, offsets from base, and its terminator
    // t, by its picks resolved on its cuts, indexed from its masks.
    [[gnu::noinline]] char *indexing(char *o, const char *base, std::uint32_t a, std::uint32_t b,
                                     const Term &t)
    {
        // a record has fewer cuts than bytes; one held whole, longer than
        // a block, has its cuts counted, so that the index is no larger
        // than they need
        std::size_t most = b - a;
        if (b - a > insize) {
            most = 0;
            for (std::size_t v = a >> 6; v <= b >> 6; v++)
                most += static_cast<std::size_t>(popcount(within(v, a, b)));
        }
        indexroom(most, o);
        std::uint32_t *x = index;
        for (std::size_t v = a >> 6; v <= b >> 6; v++)
            x = dense(x, static_cast<std::uint32_t>(v * 64), within(v, a, b));
        return resolved(o, base, a, b, index, static_cast<std::size_t>(x - index), t);
    }

    // Write the record from a to b, offsets from base, whose separators are
    // the k cuts at f, and its terminator t, by its picks resolved on it:
    // the bytes counted first, so that room is made for them at once where
    // it can be.
    char *resolved(char *o, const char *base, std::uint32_t a, std::uint32_t b,
                   const std::uint32_t *f, std::size_t k, Term t)
    {
        if (ls.lay.leaves(k != 0))
            return o;
        const Record fs = {base + a, base, f, static_cast<std::int64_t>(k) + 1,
                           base + b - (t.cr ? 1 : 0)};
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
        if (most > out.room(o))
            o = out.flush(o);
        if (most > out.room(o))
            return out.bounded(write<true>(o, fs, w, n, t));
        return out.bounded(
            Output::within(o, write<false>(o, fs, w, n, t), static_cast<std::size_t>(most)));
    }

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
    template <bool Checked> char *write(char *o, const Record &fs, const Want *w, int n, Term t)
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
        return t.len != 0 ? putbytes<Checked>(out, o, t.at, t.len) : o;
    }
};
} // namespace

#endif
