// The fields of the current line, as the line and stream engines find them,
// and how they are written.
#ifndef COLPICK_FIELDS_H
#define COLPICK_FIELDS_H

#include "io.h"
#include "plan.h"

#include <cstdint>
#include <cstring>

namespace
{
std::uint64_t line = 1; // number of the current input line, on 32-bit targets too

const char *fp[maxargs + 1]; // where each field of fw starts in the current line
const char *fe[maxargs + 1]; // and where it ends; fp == fe when it is empty or missing
const char none[32] = {};    // where a missing field is: room for a copy of fixed size

// Write the field of fw entry j at o; entry nw is always empty.
inline char *putf(char *o, int j)
{
    return put(o, fp[j], static_cast<std::size_t>(fe[j] - fp[j]));
}

// Write the fields of the current line in the order asked for, each followed
// by a space, looking for room before each: a line may be written many times
// over.
char *emitchecked(char *o)
{
    for (int i = 0; i <= mf; i++) {
        o = putf(o, slot[i]);
        *o++ = ' ';
    }
    return o;
}

// The same, into room that the caller has made. Globals are read into locals
// first: the compiler has to assume that a byte stored through o may change
// any of them.
inline char *emit(char *o)
{
    const int m = mf;
    for (int i = 0; i <= m; i++) {
        const int j = slot[i];
        const char *f = fp[j];
        o = putfield(o, f, static_cast<std::size_t>(fe[j] - f));
    }
    return o;
}

// End a line whose fields have been written up to o: the space after the
// last is taken back, and a newline written when eol is set.
inline char *endline(char *o, bool eol)
{
    if (mf >= 0)
        o--;
    if (eol)
        *o++ = '\n';
    return o;
}

// Write the current line, whose fields lie within len bytes, and a newline
// when eol is set.
inline char *putline(char *o, std::size_t len, bool eol)
{
    std::size_t most = (len + 1) * static_cast<std::size_t>(mf + 1);
    if (static_cast<std::size_t>(o - ob) + most > obsize)
        o = flush(o);
    o = static_cast<std::size_t>(o - ob) + most > obsize ? emitchecked(o) : emit(o);
    return endline(o, eol);
}
} // namespace

#endif
