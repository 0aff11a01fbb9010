// The independent model of colpick's rules that the tests hold it to,
// written from what colpick(1) says, and the inputs and options they feed
// both.
#ifndef TESTS_MODEL_H
#define TESTS_MODEL_H

#include <cstddef>
#include <string>
#include <vector>

// The options, as the model reads them: the arguments that give them, and
// what they mean, written out from what colpick(1) says of each.
struct Rules {
    std::vector<std::string> args;
    std::string seps = " "; // the bytes that separate fields
    bool each = false;      // -d: each separator ends a field; else runs count as one
    char term = '\n';
    std::string join = " ";
    bool only = false;       // -s
    bool complement = false; // --complement: the fields no request names
    bool csv = false;        // --csv: seps[0] separates fields, which may be quoted
};

// A request: a field number given alone, or an item of a list given to -f,
// as written.
struct Request {
    long long number = 0;
    std::string item; // empty for a number given alone
};

// What the arguments ask for, in order: each number, and each item of each
// list given by -f LIST, -fLIST or --fields=LIST.
std::vector<Request> requests(const std::vector<std::string> &args);

// What colpick writes for the requests want on the input in, under the rules r.
std::string model(const std::vector<Request> &want, const std::string &in, const Rules &r = {});
std::string model(const std::vector<long long> &want, const std::string &in, const Rules &r = {});

// The rules the suite runs colpick under, beside the default: each rule,
// the terminator, what joins the fields, and -s.
const std::vector<Rules> &rules();

// The rules r with --complement given.
Rules complemented(Rules r);

// What the rule's bytes make of text written with spaces and newlines.
std::string translated(const std::string &in, const Rules &r);

std::string trace(const Rules &r);

// About size bytes of lines of words, runs of spaces and empty lines.
std::string text(std::size_t size);

// The numbers of want as arguments.
std::vector<std::string> args_of(const std::vector<long long> &want);

#endif
