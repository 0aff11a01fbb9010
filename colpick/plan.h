// The plan: what the field numbers asked for mean for every line, worked
// out once from the command line before any input is read, and then only
// read by the engines.
#ifndef COLPICK_PLAN_H
#define COLPICK_PLAN_H

#include <cstddef>
#include <cstdint>

// The rule as the options give it. alt is a second separator byte, the
// tab of -w, or sep again where one byte separates.
struct Separators {
    char sep = ' ', alt = ' ', term = '\n';
    bool each = false;
};

constexpr int maxargs = 256; // field numbers on the command line
constexpr int maxchain = 8;  // one field up to this number may take the block engine
constexpr int maxmask = 16;  // fields up to this number may take the window engine

// What the options ask of every line beside the fields: the rule that
// splits it, what joins the fields written, and whether a line holding no
// separator is written at all.
constexpr std::size_t maxjoin = 256; // bytes that may join the fields written

// The room joins bytes of join take after each field: a byte at least,
// where it is empty, for the terminator that takes the last one's place.
constexpr std::size_t joinroom(std::size_t joins)
{
    return joins > 1 ? joins : 1;
}

struct Options {
    Separators seps;
    // written between the fields: joins bytes of join, which holds 8 more
    // than it may, so that it is copied 8 bytes at a time
    char join[maxjoin + 8] = " ";
    std::size_t joins = 1;
    bool only = false;       // -s: a line holding no separator writes nothing
    bool complement = false; // --complement: the fields that no pick names
    bool csv = false;        // --csv: quoted fields, by csv.h, with seps.each set
};

// An end of an item of a field list: field n from 1, or, where fromend is
// set, the field n places before the last (NF-n, and NF where n is 0); or,
// where named is set, the field the header line names as names[n] does,
// until the driver reads that line.
struct Endpoint {
    std::int32_t n;
    bool fromend;
    bool named;
};

// A name of a list of -f, under -H: len bytes at at, as written, each
// backslash before the byte it takes; option is -f or --fields, as given.
struct Name {
    const char *at;
    std::size_t len;
    const char *option;
};

// The names of the lists, in the order given: an item has two ends at most.
constexpr int maxnames = 2 * maxargs;
struct Names {
    Name name[maxnames];
    int count;
};

// What one request asks for: the field lo alone, or, where range is set,
// every field of the line from lo to hi. A field number on the command line
// is a field alone, counted from the start, and selects nothing where it is
// 0 or less.
struct Pick {
    Endpoint lo, hi;
    bool range;
};

struct Plan {
    Options opt;

    // The names the picks' ends give, which the header line turns into
    // field numbers before any engine reads the plan: none once it has.
    Names names;

    // Where any request is a range or counts from the line's end, or under
    // --complement, the list engine takes every line, by the picks, and the
    // rest of the plan is left empty: the numbers below are the other
    // engines'.
    bool listed;
    Pick pick[maxargs];

    // The requests: the field numbers asked for, from 1, in the order
    // asked; a number that names no field (0 or less) selects nothing.
    std::int32_t number[maxargs];
    int requests;

    // The wanted fields: the distinct numbers above 0 among the requests,
    // ascending. A line's fields are looked for in this order, then written
    // in the requests' order: slot holds each request's index among the
    // wanted fields, or `wanted` for one that selects nothing.
    std::int32_t field[maxargs];
    int wanted;
    int slot[maxargs];
    // The fields to pass over before each wanted field: before the first,
    // or after the one before it; gap[wanted] is 0.
    std::int32_t gap[maxargs + 1];
    std::int32_t need; // the highest field number wanted, 0 for none

    // The block engine's field: the one number asked for, 0 for none asked
    // for or one that selects nothing, and -1 when it cannot take the
    // request (more than one number, or one above maxchain).
    int single;
    // The window engine's fields: masked when every field asked for is one
    // of the first maxmask, and nth each request's field number, 0 for one
    // that selects nothing; near when the requests pass over few fields
    // before theirs, skip of each request: a line in one window has at most
    // 32 fields under runs of separators, so 32 passes over all, and 64
    // where each separator counts; pickable when each request's field can
    // be picked from a window's starts by skip, as drop can for fewer than
    // 64.
    bool masked, near, pickable;
    int nth[maxargs], skip[maxargs];
};

// The plan for the requests in picks, of which there are at most maxargs,
// under the options o.
Plan plan(const Pick *picks, int count, const Options &o);

#endif
