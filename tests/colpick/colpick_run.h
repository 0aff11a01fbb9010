// colpick as the process tests run it: its path, the cases they work by
// hand, and how each holds colpick to the model or to what a case says.
#ifndef TESTS_COLPICK_RUN_H
#define TESTS_COLPICK_RUN_H

#include "model.h"
#include "run.h"

#include <cstddef>
#include <random>
#include <string>
#include <vector>

extern const std::string usage; // colpick's usage text

std::vector<std::string> cmd(std::vector<std::string> args);

struct Case {
    std::vector<std::string> args;
    std::string in, out;
    int status;
    std::string err;
};

void check(const Case &c);

std::string trace(const Case &c);

std::string read_within(int fd, int ms);

// colpick, given the rule's options and then the numbers of want, reads in
// as o feeds it and writes what the model does, saying nothing.
void holds(const Rules &rule, const std::vector<long long> &want, const std::string &in,
           const Options &o);

// Each request of wants on each input succeeds with the model's output,
// under the default rule, -w, each comma, and the zero terminator, the
// input's spaces and newlines made the rule's.
void agree(const std::vector<std::string> &inputs,
           const std::vector<std::vector<long long>> &wants);

// Where two long outputs part, to say in a failure.
std::string parting(const std::string &got, const std::string &want);

// colpick, given the rule's options and then picks (numbers and lists of
// -f), reads in as o feeds it and writes what the model does, saying nothing.
void holds_picks(const Rules &rule, const std::vector<std::string> &picks, const std::string &in,
                 const Options &o);

// agree, for picks of numbers and lists, under the same rules and -O.
void agree_picks(const std::vector<std::string> &inputs,
                 const std::vector<std::vector<std::string>> &picks);

// A list item colpick takes, of a form picked at random: numbers up to top
// (or saturated), ranges open at either end, NF, NF-k with k up to top or
// small, ranges from and to NF-k, the last few fields and NF-k-NF-j.
std::string random_item(std::mt19937 &rng, int top);

// Numbers given alone and lists of -f in each of its forms, in random order,
// each a group of arguments: a rule's options go between two groups.
std::vector<std::vector<std::string>> random_picks(std::mt19937 &rng, int top);

// colpick given the groups, the rule's options among them, against the model.
void holds_groups(const Rules &rule, std::vector<std::vector<std::string>> groups,
                  const std::string &in, std::size_t at, const std::string &what);

#endif
