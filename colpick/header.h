// The header line, under -H: the first line of the input names the fields,
// and the names of the lists of -f become the numbers of the fields that
// bear them before any engine reads the plan.
#ifndef COLPICK_HEADER_H
#define COLPICK_HEADER_H

#include "buffers.h"
#include "plan.h"

#include <cstddef>

class Output;

// Read the input fd into b.in until it holds the first line whole, or
// the input ends: how many bytes it holds, 0 for an empty input. A first
// line that does not fit in the largest block ends colpick, as a failed
// read does.
std::size_t readheader(const Options &o, Output &out, int fd, Buffers &b);

// The plan asked for, each name made the number of the first field of the
// first line of [p, e) that is that name; every byte of [p, e) is read
// where no terminator ends the line. A name that no field is ends colpick,
// saying which, before anything is written.
Plan resolved(const Plan &asked, const char *p, const char *e);

#endif
