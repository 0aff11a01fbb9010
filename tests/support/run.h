// Run a built program as a real process and collect what it did.
#ifndef TESTS_RUN_H
#define TESTS_RUN_H

#include <cstddef>
#include <string>
#include <vector>

enum class Out {
    pipe,   // collected
    full,   // /dev/full: every write fails with ENOSPC
    closed, // no standard output at all
    broken, // a pipe whose reader has gone: EPIPE or SIGPIPE
};

struct Options {
    std::string input;      // written to standard input through a pipe
    std::string stdin_path; // or, when set, this file is opened as standard input
    Out out = Out::pipe;
    std::vector<std::string> env; // NAME=VALUE added to the environment
    bool ignore_sigpipe = false;
    // O_NONBLOCK on the child's end of the input or the output pipe. Either
    // makes the pipes slow: the input is fed and the output drained in small
    // pieces with pauses between them, and the output pipe starts full, so
    // that the child finds its input empty and its output full again and again.
    bool nonblock_in = false, nonblock_out = false;
    std::size_t data_limit = 0;    // RLIMIT_DATA of the child, in bytes, where set
    std::size_t address_limit = 0; // RLIMIT_AS of the child, in bytes, where set
};

struct Result {
    std::string out, err;
    int status = -1; // exit status, or 128 + signal number
};

Result run(const std::vector<std::string> &argv, const Options &opt = {});

// Whether the built programs run through an emulator, as a cross build's do.
bool emulated();

// A child left running, with pipes to its standard input and output.
struct Child {
    int pid, in, out;
};
Child spawn(const std::vector<std::string> &argv, bool nonblock = false);
int wait_for(int pid); // exit status, or 128 + signal number

// Bytes from a string literal that may hold zero bytes.
template <std::size_t N> std::string bytes(const char (&s)[N])
{
    return std::string(s, N - 1);
}

#endif
