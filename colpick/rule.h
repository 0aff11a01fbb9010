// The rule: what separates fields, what ends a line, and how the starts
// and ends of fields follow from the masks of a window. This is the one
// place that says it. The options choose the rule once, at start-up; every
// engine is built for each kind of rule, and takes from it the masks of
// its windows, the spans of their fields and the steps from one field to
// the next.
//
// There are two ways of separating:
// - runs (the default, and -w): a run of separators counts as one, leading
//   ones are dropped, and trailing ones open one more, empty, field. The
//   fields are the runs of bytes that are neither separator nor terminator.
// - each (-d): every separator ends a field, so that fields may be empty; a
//   line's first byte starts its first field, whatever it is.
#ifndef COLPICK_RULE_H
#define COLPICK_RULE_H

#include "kernels.h"
#include "plan.h"

#include <cstddef>
#include <cstdint>
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{
// Add with a carry in and out, the carries of the block engine and of the
// steps between fields: on x86-64 one adc, where g++ makes the carries of
// two additions a chain of flags saved and tested.
[[gnu::always_inline]] inline std::uint64_t adc(std::uint64_t a, std::uint64_t b, std::uint64_t &c)
{
#if defined(__x86_64__)
    unsigned long long t;
    c = _addcarry_u64(static_cast<unsigned char>(c), a, b, &t);
    return t;
#else
    std::uint64_t s, t;
    bool c1 = __builtin_add_overflow(a, b, &s);
    bool c2 = __builtin_add_overflow(s, c, &t);
    c = c1 || c2;
    return t;
#endif
}

// A window of one line, or of the lines that end in it: st where its fields
// start and en the byte past each, nl the line's terminator, when it is in
// the window, and carry the bits whose top one tells the next window how
// its first byte starts (see Rule::carried). Every bit from the terminator
// up is clear in st.
struct Span {
    std::uint64_t st, en, nl, carry;
};

// Each is set for -d; Two where a second byte separates (-w).
template <bool Each, bool Two> struct Rule {
    static constexpr bool each = Each, two = Two;
    char sep, alt, term;

    explicit Rule(const Separators &s) : sep(s.sep), alt(s.alt), term(s.term) {}

    // What the window before says of a line's first byte: under each, a line
    // starts as if after a separator, and its first byte starts a field.
    static constexpr std::uint64_t linecarry = Each ? 1 : 0;

    // How the first byte of the window after s starts: from bit k, the last
    // byte of s that is in the line.
    static std::uint64_t carried(const Span &s, int k = 63)
    {
        return s.carry >> k & 1;
    }

    [[gnu::always_inline]] bool separates(char c) const
    {
        return c == sep || (Two && c == alt);
    }

    // carried() of the window before, from its last byte c, which is in the
    // line: for a window reached from the line's end, going back.
    [[gnu::always_inline]] std::uint64_t after(char c) const
    {
        return Each ? separates(c) : !separates(c);
    }

    // Whether the line of len bytes at p ends in an empty field: one that
    // the last separator opens (trailing ones, under runs), or the one field
    // of an empty line. It has no start in the masks: the terminator ends
    // it where it starts.
    [[gnu::always_inline]] bool trailing(const char *p, std::size_t len) const
    {
        return len == 0 || separates(p[len - 1]);
    }

    // The span of a window of one line from its separators s: in holds the
    // bits of the line, below its terminator nl where that is in the window;
    // carry is carried() of the window before, or linecarry.
    [[gnu::always_inline]] static Span span(std::uint64_t s, std::uint64_t in, std::uint64_t nl,
                                            std::uint64_t carry)
    {
        if constexpr (Each) {
            std::uint64_t sp = s & in;
            return {((sp << 1) | carry) & in, sp | nl, nl, sp};
        } else {
            std::uint64_t f = ~s & in, sh = (f << 1) | carry;
            return {f & ~sh, (~f & sh) | nl, nl, f};
        }
    }

    // The span of the window whose separators are s, with left bytes of the
    // line from the window's start to its terminator. Whether the line ends
    // in the window is as likely as not: nl is worked out with no branch.
    [[gnu::always_inline]] static Span linespan(std::uint64_t s, std::size_t left,
                                                std::uint64_t carry)
    {
        std::uint64_t nl = static_cast<std::uint64_t>(left < 64) << (left & 63);
        return span(s, nl - 1, nl, carry);
    }

    // The span of a window that starts a line, of all the lines that end in
    // it, whose masks are m: nl is left to the caller, a line at a time.
    [[gnu::always_inline]] static Span lines(Masks m)
    {
        if constexpr (Each) {
            std::uint64_t b = m.seps | m.terms;
            return {((b << 1) | 1) & ~m.terms, b, 0, 0};
        } else {
            std::uint64_t f = ~(m.seps | m.terms), sh = f << 1;
            return {f & ~sh, (~f & sh) | m.terms, 0, 0};
        }
    }

    // The steps of the field masks of the window and block engines, whose
    // carries run along the masks of every line at once: at holds a bit for
    // each line. opening goes from where the field before ended (or the
    // line's start) to where the next starts, over the separators sx;
    // closing goes from the byte that ended a field, a separator or a
    // terminator (in n), past it. c carries out of the window and into the
    // next, as the block engine needs.
    [[gnu::always_inline]] static std::uint64_t opening(std::uint64_t at, std::uint64_t sx,
                                                        std::uint64_t &c)
    {
        if constexpr (Each) {
            return at;
        } else {
            return adc(sx, at, c) & ~sx;
        }
    }
    [[gnu::always_inline]] static std::uint64_t closing(std::uint64_t b, std::uint64_t n,
                                                        std::uint64_t &c)
    {
        if constexpr (Each) {
            std::uint64_t s = b & ~n, next = (s << 1) | c;
            c = s >> 63;
            return next | (b & n);
        } else {
            return b;
        }
    }

    // Whether the bytes of [p, e), a last line with no terminator, give
    // nothing: under runs, when they are separators alone.
    bool blank(const char *p, const char *e) const
    {
        if constexpr (Each)
            return p == e;
        for (; p < e; p++)
            if (!separates(*p))
                return false;
        return true;
    }
};

// take(rule) under the rule of the options' one separating byte, s.sep:
// -d's, or runs of it. The engines built for one byte alone are built for
// these two.
template <class Take> [[gnu::always_inline]] inline auto onebyte(const Separators &s, Take take)
{
    if (s.each)
        return take(Rule<true, false>(s));
    return take(Rule<false, false>(s));
}

} // namespace

#endif
