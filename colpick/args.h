// The command line: the field numbers, and the options among them.
#ifndef COLPICK_ARGS_H
#define COLPICK_ARGS_H

#include "plan.h"

#include <cstddef>
#include <cstdint>

struct Command {
    Pick pick[maxargs]; // the field numbers and the items of -f, in the order given
    int count = 0;
    Options opt;
    Names names = {}; // under -H, those the items of -f give
};

// The command of argv. A command-line error writes its message on standard
// output and ends the program with status 2; --help and --version write
// theirs and end it with status 0. An argument is an option when it is -
// and a letter, or -- and a name, until an argument -- ends them; every
// other argument is a field number, as strtol reads it. The lists of -f
// are read by a grammar of their own, strictly: 1-3 given alone is field 1.
Command command(int argc, char **argv);

// A command-line error: its message on standard output, and status 2 even
// when the message cannot be written, so that scripts can tell the two apart
// from a failure while running.
[[noreturn]] void refuse(const char *msg);

// The first 64 bytes of the n at s, as a message names them, in to, which
// holds 4 times as many: a control byte as an escape, so that the message
// stays one line.
const char *shown(const char *s, std::size_t n, char (&to)[257]);

#endif
