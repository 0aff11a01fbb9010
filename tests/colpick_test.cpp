// colpick run as a process: worked cases, limits and faults, a comparison
// with an independent model on random input, and streaming through pipes.
#include "processor.h"
#include "run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <poll.h>
#include <random>
#include <unistd.h>

namespace
{
const std::string usage = "usage: colpick [ n ] ...\n";

std::vector<std::string> cmd(std::vector<std::string> args)
{
    args.insert(args.begin(), COLPICK);
    return args;
}

struct Case {
    std::vector<std::string> args;
    std::string in, out;
    int status;
    std::string err;
};

void check(const Case &c)
{
    Options o;
    o.input = c.in;
    Result r = run(cmd(c.args), o);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
}

std::string trace(const Case &c)
{
    std::string s = "args:";
    for (const auto &a : c.args)
        s += " [" + a + "]";
    return s + " input: [" + c.in.substr(0, 60) + "]";
}

// The suite runs colpick under the set of kernels that COLPICK_KERNELS in
// its environment names, which every colpick it starts inherits: the set
// must run wherever the processor has it, saying nothing, and where it does
// not, the whole suite is skipped.
class KernelsChosen : public testing::Environment
{
    void SetUp() override
    {
        const char *want = std::getenv("COLPICK_KERNELS");
        if (want == nullptr)
            return; // colpick as shipped, which takes what it takes
        Options o;
        o.input = "a b\n";
        Result r = run(cmd({"2"}), o);
        if (r.err.empty() && r.out == "b\n" && r.status == 0)
            return;
        if (!r.err.empty() && r.err.back() == '\n')
            r.err.pop_back();
        if (!processor_runs(want))
            GTEST_SKIP() << "the " << want << " kernels are built but not run: " << processor_name()
                         << " lacks them (" << r.err << ")";
        FAIL() << "colpick told to take the " << want << " kernels wrote [" << r.err
               << "] on a processor that has them";
    }
};
testing::Environment *const kernels = testing::AddGlobalTestEnvironment(new KernelsChosen);

// As shipped, colpick takes the widest set of kernels the processor runs
// well, and says nothing of it. Where the environment names a set it does
// not run, or one it does not have, it says so, and takes the same set,
// no wider than the one named.
TEST(Colpick, KernelsChosenByDefault)
{
    const std::string best = processor_best();
    const struct {
        std::string set, err;
    } cases[] = {
        {"", ""},
        {"nonesuch",
         "colpick: COLPICK_KERNELS=nonesuch: no such kernels here; " + best + " instead\n"},
#if defined(__x86_64__) // a name in any case
        {"AVX2", processor_runs("avx2") ? ""
                                        : "colpick: COLPICK_KERNELS=AVX2: not run by this "
                                          "processor; " +
                                              best + " instead\n"},
#else
        {"AVX2", "colpick: COLPICK_KERNELS=AVX2: no such kernels here; " + best + " instead\n"},
#endif
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("COLPICK_KERNELS=" + c.set);
        Options o;
        o.input = "a b\nc";
        o.env = {"COLPICK_KERNELS=" + c.set};
        Result r = run(cmd({"2", "1"}), o);
        EXPECT_EQ(r.out, "b a\n c");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.err, c.err);
    }
#if defined(__x86_64__)
    if (!processor_runs("avx512")) {
        Options o;
        o.input = "a b\n";
        o.env = {"COLPICK_KERNELS=avx512"};
        Result r = run(cmd({"2"}), o);
        EXPECT_EQ(r.out, "b\n");
        EXPECT_EQ(r.err, "colpick: COLPICK_KERNELS=avx512: not run by this processor; " + best +
                             " instead\n");
    }
#endif
}

TEST(Colpick, WorkedCases)
{
    const Case cases[] = {
        {{"1"}, "alpha beta gamma\n", "alpha\n", 0, ""},
        {{"2", "1"}, "alpha beta gamma\n", "beta alpha\n", 0, ""},
        {{"3"}, "a b\n", "\n", 0, ""},
        {{"1", "2", "3"}, "\n", "  \n", 0, ""},
        {{"2"}, "   a    b  \n", "b\n", 0, ""},
        {{"3"}, "   a    b  \n", "\n", 0, ""}, // the empty field the trailing spaces open
        {{}, "a b\nc d\n", "\n\n", 0, ""},
        {{}, "a b\nc d", "\n", 0, ""},
        {{"1"}, "a b", "a", 0, ""},
        {{"1"}, "", "", 0, ""},
        {{"1"}, "x\n   ", "x\n", 0, ""},
        {{"0"}, "a b c\n", "\n", 0, ""},
        {{"-1"}, "a b c\n", "\n", 0, ""},
        {{"99"}, "a b c\n", "\n", 0, ""},
        {{"2", "0"}, "a b c\n", "b \n", 0, ""},
        {{"0", "0"}, "a", " ", 0, ""}, // a last line with content, no newline
        {{"0", "0"}, "  ", "", 0, ""}, // a last line of spaces only
        {{"0x2"}, "a b c\n", "\n", 0, ""},
        {{"+2"}, "a b c\n", "b\n", 0, ""},
        {{" \t2"}, "a b c\n", "b\n", 0, ""},
        {{"2x"}, "a b c\n", "b\n", 0, ""},
        {{"1", "2"}, "one two\n\nthree\n", "one two\n \nthree \n", 0, ""},
        {{"1", "1"}, "x y\n", "x x\n", 0, ""},
        {{"1", "2"}, "   \n", " \n", 0, ""},
        {{"1"}, "a\tb c\n", "a\tb\n", 0, ""},
        {{"1"}, "\ta b\n", "\ta\n", 0, ""},
        {{"2"}, "a b\r\n", "b\r\n", 0, ""},
        {{"2", "1"}, bytes("a\0b c\0\n"), bytes("c\0 a\0b\n"), 0, ""}, // zero bytes carried
        {{"1"}, "\xff\x80 x\n", "\xff\x80\n", 0, ""},
        {{"4", "3", "2", "1"}, "a b c d e f\n", "d c b a\n", 0, ""},
        // beyond 32 bits: saturated, selecting nothing, and no overflow
        {{"99999999999"}, "a b\n", "\n", 0, ""},
        {{"-99999999999", "1"}, "a b\n", " a\n", 0, ""},
        {{"-2147483648", "2147483647", "2"}, "a b\n", "  b\n", 0, ""},
        {{"x"}, "a b\n", usage, 2, ""},
        {{"1", "x"}, "a b\n", usage, 2, ""},
        {{""}, "a b\n", usage, 2, ""},
        {{"+"}, "a b\n", usage, 2, ""},
        {{"-"}, "a b\n", usage, 2, ""},
        {{"   "}, "a b\n", usage, 2, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(trace(c));
        check(c);
    }
}

// Each option, worked by hand from colpick(1): empty, leading and trailing
// fields, lines with no separator with and without -s, last lines with no
// terminator, clusters, values attached and apart, long forms, options
// among and after the numbers, and --.
TEST(Colpick, OptionCases)
{
    const std::string tab = "\t";
    const Case cases[] = {
        // -d: every byte C separates, and joins
        {{"-d", ",", "2"}, "a,,b\n", "\n", 0, ""},
        {{"-d,", "3", "1"}, "a,,b\n", "b,a\n", 0, ""},
        {{"-d,", "1", "2"}, ",x\n", ",x\n", 0, ""},        // a leading C opens an empty field
        {{"-d,", "2", "3"}, "x,\n", ",\n", 0, ""},         // and a trailing one an empty last
        {{"-d,", "1", "2"}, "nosep\n", "nosep,\n", 0, ""}, // one field, field 1
        {{"-d", " ", "2"}, "a  b\n", "\n", 0, ""},         // every single space
        {{"-d", " ", "3"}, " a b\n", "b\n", 0, ""},
        {{"-d", "\\t", "2", "1"}, "a\tb c\n", "b c\ta\n", 0, ""},
        {{"--delimiter=:", "7", "1"}, "root:x:0:0:root:/root:/bin/sh\n", "/bin/sh:root\n", 0, ""},
        {{"--delimiter", ":", "1"}, "a:b\n", "a\n", 0, ""},
        {{"-d", "\\\\", "2"}, "a\\b\n", "b\n", 0, ""}, // \\ is a backslash
        {{"-d,", "2", "1"}, "a,b", "b,a", 0, ""},      // no terminator: none written
        {{"-d,", "1"}, "a\n\n", "a\n\n", 0, ""},       // an empty line, one empty field
        {{"-d,", "1"}, "a\n ", "a\n ", 0, ""},         // a last line of a space is a line
        {{"-d", " ", "1", "2"}, "   ", " ", 0, ""},    // and so is one of spaces alone
        // -w: runs of spaces and tabs, joined by a space
        {{"-w", "2", "1"}, "\t a \t b\t\n", "b a\n", 0, ""},
        {{"-w", "3"}, "a\tb\t\n", "\n", 0, ""}, // the empty field trailing blanks open
        {{"-w", "1"}, "\t \t", "", 0, ""},      // a last line of blanks gives nothing
        {{"--whitespace", "2"}, "a\r\tb\n", "b\n", 0, ""},
        // -z: zero bytes end records, newlines are content
        {{"-z", "2", "1"}, bytes("a b\0c\nd e\0"), bytes("b a\0e c\nd\0"), 0, ""},
        {{"-z", "1"}, bytes("a\0b"), bytes("a\0b"), 0, ""},
        {{"-zd", "\n", "2"}, bytes("a\nb\0"), bytes("b\0"), 0, ""},
        // -O: any string joins, the empty one too, under any rule
        {{"-O", " | ", "3", "1"}, "a b c\n", "c | a\n", 0, ""},
        {{"-O", "", "2", "1"}, "a b\n", "ba\n", 0, ""},
        {{"-d,", "-O", "\\t", "2", "1"}, "a,b\n", "b\ta\n", 0, ""},
        {{"--output-delimiter=::", "1", "5", "2"}, "a b\n", "a::::b\n", 0, ""},
        {{"-O", "0123456789abcdef", "2", "1"}, "a b\n", "b0123456789abcdefa\n", 0, ""},
        // -s: a line holding no separator writes nothing, not its terminator
        {{"-s", "-d,", "2"}, "a,b\nnone\nc,\n", "b\n\n", 0, ""},
        {{"-sd,", "1"}, "a,b\nnone", "a\n", 0, ""},
        {{"--only-delimited", "1"}, "x\n y\nz w\n", "y\nz\n", 0, ""},
        {{"-s", "0", "1"}, "x\n", "", 0, ""},
        // options anywhere, --, and numbers that look like options
        {{"2", "-d", ",", "1"}, "a,b\n", "b,a\n", 0, ""},
        {{"2", "1", "-d,"}, "a,b\n", "b,a\n", 0, ""},
        {{"-d,", "--", "-1", "2"}, "a,b\n", ",b\n", 0, ""},
        {{"-1", "-d,", "2"}, "a,b\n", ",b\n", 0, ""},
        {{"--", "-d,", "1"}, "a b\n", usage, 2, ""}, // after --, -d, is no number
        {{"-d,", "7x"}, "a,b,c,d,e,f,g\n", "g\n", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(trace(c));
        check(c);
    }
}

// What is not an option, or a bad value of one: the usage text, or one line
// naming the option, with status 2 and nothing read. --help and --version
// write theirs, with status 0.
TEST(Colpick, OptionRefusals)
{
    const Case cases[] = {
        {{"-x", "1"}, "a\n", usage, 2, ""},
        {{"--nonesuch"}, "a\n", usage, 2, ""},
        {{"-wq", "1"}, "a\n", usage, 2, ""},
        {{"-d"}, "a\n", "colpick: option -d: a value must follow\n", 2, ""},
        {{"1", "--delimiter"}, "a\n", "colpick: option --delimiter: a value must follow\n", 2, ""},
        {{"-O"}, "a\n", "colpick: option -O: a value must follow\n", 2, ""},
        {{"-d", "ab", "1"}, "a\n", "colpick: option -d: the delimiter must be one byte\n", 2, ""},
        {{"-d", "", "1"}, "a\n", "colpick: option -d: the delimiter must be one byte\n", 2, ""},
        {{"--delimiter=\\t\\t"},
         "a\n",
         "colpick: option --delimiter: the delimiter must be one byte\n",
         2,
         ""},
        {{"-d", "\n", "1"},
         "a\n",
         "colpick: option -d: a newline ends lines; with -z, a zero byte does\n",
         2,
         ""},
        {{"--whitespace=yes"}, "a\n", "colpick: option --whitespace: takes no value\n", 2, ""},
        {{"-d,", "-w"}, "a\n", "colpick: options -d and -w cannot be used together\n", 2, ""},
        {{"-d,", "x"}, "a\n", usage, 2, ""},
        // the first argument that ends the program says why, and a later
        // value of the same option mends no earlier one
        {{"-q", "--help"}, "a\n", usage, 2, ""},
        {{"x", "--version"}, "a\n", usage, 2, ""},
        {{"-q", "-d"}, "a\n", usage, 2, ""},
        {{"-d", "\n", "-x"},
         "a\n",
         "colpick: option -d: a newline ends lines; with -z, a zero byte does\n",
         2,
         ""},
        {{"-d", "\n", "-d", ":", "1"},
         "a\n",
         "colpick: option -d: a newline ends lines; with -z, a zero byte does\n",
         2,
         ""},
        {{"-O", std::string(257, 'o'), "-O", ",", "1"},
         "a\n",
         "colpick: option -O: the string may be at most 256 bytes\n",
         2,
         ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(trace(c));
        check(c);
    }
    // too many numbers is still that, options or not
    std::vector<std::string> many(257, "1");
    many.insert(many.begin(), "-x");
    Options o;
    o.input = "a\n";
    EXPECT_EQ(run(cmd(many), o).out, "colpick: at most 256 field numbers may be given\n");

    Result help = run(cmd({"1", "--help", "-x"}), o);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: colpick [option ...] [n ...]\n", 0), 0u) << help.out;
    for (const char *opt : {"-d C", "-w,", "-z,", "-O S", "-s,"})
        EXPECT_NE(help.out.find(opt), std::string::npos) << opt;
    Result version = run(cmd({"--version"}), o);
    EXPECT_EQ(version.out, "colpick (ytools) " YTOOLS_VERSION "\n");
    EXPECT_EQ(version.status, 0);
}

// Lists of -f, worked by hand: ranges open at either end and past a line's
// end, NF and NF-k on lines of one field, empty lines and lines that end in
// separators, ends before the first field, items and numbers in argument
// order, repeats, each way of giving the option, and each rule.
TEST(Colpick, FieldLists)
{
    const std::string five = "a b c d e\n", commas = "a,b,,c,\n", blanks = "a \t b\t\tc\t\n";
    const Case cases[] = {
        {{"-f", "2-"}, five, "b c d e\n", 0, ""},
        {{"-f", "4-9"}, five, "d e\n", 0, ""},
        {{"-f", "7-"}, five, "\n", 0, ""},
        {{"-f", "1,7-,2"}, five, "a b\n", 0, ""}, // a range that covers nothing takes no slot
        {{"-f", "7,1"}, five, " a\n", 0, ""},     // a field the line lacks keeps its slot
        {{"-f", "-2"}, five, "a b\n", 0, ""},
        {{"-f", "NF"}, five, "e\n", 0, ""},
        {{"-f", "NF-1"}, five, "d\n", 0, ""},
        {{"-f", "NF-0,NF-4"}, five, "e a\n", 0, ""},
        {{"-f", "NF-5,1"}, five, " a\n", 0, ""}, // back past field 1: an empty slot
        {{"-f", "NF-99999999999,1"}, five, " a\n", 0, ""},
        {{"-f", "NF-2-NF"}, five, "c d e\n", 0, ""},
        {{"-f", "NF-2-"}, five, "c d e\n", 0, ""},
        {{"-f", "3-NF-1"}, five, "c d\n", 0, ""},
        {{"-f", "-NF"}, five, "a b c d e\n", 0, ""},
        {{"-f", "NF-"}, five, "e\n", 0, ""},
        {{"-f", "NF-9-2"}, five, "a b\n", 0, ""}, // a low end before field 1 is field 1
        {{"-f", "2-NF-9,1"}, five, "a\n", 0, ""}, // a high end before it: nothing
        {{"-f", "4-NF-2"}, five, "\n", 0, ""},    // 4-3
        {{"-f", "NF-1-3,5"}, five, "e\n", 0, ""}, // 4-3, then 5
        {{"-f", "1-99999999999"}, five, "a b c d e\n", 0, ""},
        {{"-f", "3000000000-2147483647,1"}, five, "a\n", 0, ""}, // ends saturated alike
        {{"-f", "99999999999-"}, five, "\n", 0, ""},
        {{"-f", "01,NF-01"}, five, "a d\n", 0, ""},
        {{"-f", "2,2-3,2"}, five, "b b c b\n", 0, ""},
        {{"-f", "NF,1-"}, five, "e a b c d e\n", 0, ""},
        // NF on short lines, empty ones and ones that end in spaces
        {{"-f", "NF"}, "\n", "\n", 0, ""},
        {{"-f", "NF"}, "   \n", "\n", 0, ""},
        {{"-f", "NF"}, "a b  \n", "\n", 0, ""}, // the empty field trailing spaces open
        {{"-f", "NF-1"}, "a b  \n", "b\n", 0, ""},
        {{"-f", "2-"}, "a b  \n", "b \n", 0, ""},
        {{"-f", "NF"}, "  a\n", "a\n", 0, ""},
        {{"-f", "NF-1,NF"}, "a\n", " a\n", 0, ""},
        {{"-f", "NF-1-NF"}, "a\n", "a\n", 0, ""},
        {{"-f", "1-,1-"}, "\n", " \n", 0, ""}, // an empty line's one empty field, twice
        {{"-f", "2-,1-"}, "\n", "\n", 0, ""},
        {{"-f", "1-"}, "   a   b   \n", "a b \n", 0, ""},
        {{"-f", "NF-1-"}, "x\ny z\n\n", "x\ny z\n\n", 0, ""},
        // with numbers, in argument order; the option again, and its forms
        {{"3", "-f", "5-", "1"}, "a b c d e f\n", "c e f a\n", 0, ""},
        {{"0", "-f", "2", "9"}, five, " b \n", 0, ""},
        {{"-f", "2", "-f", "1"}, five, "b a\n", 0, ""},
        {{"-f", "NF", "1", "-f", "2-3"}, five, "e a b c\n", 0, ""},
        {{"--fields=2-3"}, five, "b c\n", 0, ""},
        {{"--fields", "1,NF"}, five, "a e\n", 0, ""},
        {{"-f1,NF"}, five, "a e\n", 0, ""},
        {{"-f-2"}, five, "a b\n", 0, ""},
        {{"-f", "2", "--", "-1"}, five, "b \n", 0, ""},
        {{"--", "-f", "1"}, five, usage, 2, ""},
        {{"-sf", "1,NF"}, "a b c\nnone\n", "a c\n", 0, ""},
        {{"-sd:", "-f", "2-"}, "a:b:c\nx\n", "b:c\n", 0, ""},
        {{"-wf2-"}, "a\t b\n", "b\n", 0, ""},
        {{"-zf", "NF"}, bytes("a b\0c\nd\0"), bytes("b\0c\nd\0"), 0, ""},
        // -d: ranges keep the delimiters inside them, or -O takes their place
        {{"-d,", "-f", "2-"}, commas, "b,,c,\n", 0, ""},
        {{"-d,", "-f", "NF-1"}, commas, "c\n", 0, ""},
        {{"-d,", "-f", "NF"}, commas, "\n", 0, ""},
        {{"-d,", "-f", "3-,1"}, commas, ",c,,a\n", 0, ""},
        {{"-d,", "-O", "|", "-f", "2-"}, commas, "b||c|\n", 0, ""},
        {{"-d,", "-O", "", "-f", "-3,NF-1"}, commas, "abc\n", 0, ""},
        {{"-d,", "-f", "NF,NF"}, "\n", ",\n", 0, ""},
        {{"-d,", "-f", "1-,1"}, "abc\n", "abc,abc\n", 0, ""},
        {{"-d", " ", "-f", "2-"}, " a  b\n", "a  b\n", 0, ""},
        // runs of separators inside a range: one join each
        {{"-O", "-", "-f", "1-"}, "a  b   c\n", "a-b-c\n", 0, ""},
        {{"-O", "--", "-f", "2-,1"}, " a b \n", "b----a\n", 0, ""},
        {{"-w", "-f", "2-"}, blanks, "b c \n", 0, ""},
        {{"-w", "-f", "NF-1"}, blanks, "c\n", 0, ""},
        {{"-wO", ":", "-f", "-NF"}, blanks, "a:b:c:\n", 0, ""},
        // -z, -s, and last lines with no terminator
        {{"-z", "-f", "2-"}, bytes("a b c\0d\ne f\0"), bytes("b c\0f\0"), 0, ""},
        {{"-z", "-f", "NF"}, bytes("a b\0c d"), bytes("b\0d"), 0, ""},
        {{"-s", "-f", "1-"}, "a b\nc\n", "a b\n", 0, ""},
        {{"-sd,", "-f", "2-"}, "a,b\nnone\n,\n", "b\n\n", 0, ""},
        {{"-f", "2-"}, "a b\nc d", "b\nd", 0, ""},
        {{"-f", "2-"}, "x y  ", "y ", 0, ""},
        {{"-f", "1-"}, "a b\n   ", "a b\n", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(trace(c));
        check(c);
    }
}

// A bad list is refused with one line naming the option as written, the
// list (its first 64 bytes) and what is wrong, with status 2, before any
// input is read: standard input is a directory, whose read would fail.
TEST(Colpick, FieldListRefusals)
{
    auto list = [](const std::string &opt, const std::string &text, const std::string &what) {
        return "colpick: option " + opt + ": list \"" + text + "\": " + what + "\n";
    };
    auto bad = [&](const std::string &item) {
        return list("-f", item, "\"" + item + "\" is not a field, a range or NF");
    };
    const std::string empty = "an item is empty", zero = "fields are numbered from 1";
    const std::string many = "more than 256 fields asked for";
    std::string ones = "1", over; // 256 items; 80 bytes of items
    for (int i = 1; i < 256; i++)
        ones += ",1";
    for (int i = 0; i < 40; i++)
        over += "1,";
    std::vector<std::string> numbers(256, "1"), fewer(250, "1"), more(257, "1");
    auto with = [](std::vector<std::string> a, const std::vector<std::string> &b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const struct {
        std::vector<std::string> args;
        std::string out;
    } cases[] = {
        {{"-f", ""}, list("-f", "", "the list is empty")},
        {{"--fields="}, list("--fields", "", "the list is empty")},
        {{"--fields", ""}, list("--fields", "", "the list is empty")},
        {{"-f", "1,,2"}, list("-f", "1,,2", empty)},
        {{"-f", "1,"}, list("-f", "1,", empty)},
        {{"-f", ",1"}, list("-f", ",1", empty)},
        {{"-f", ","}, list("-f", ",", empty)},
        {{"-f", "5-1"}, list("-f", "5-1", "the range \"5-1\" decreases")},
        {{"-f", "1,NF-1-NF-3"}, list("-f", "1,NF-1-NF-3", "the range \"NF-1-NF-3\" decreases")},
        {{"-f", "NF-NF-1"}, list("-f", "NF-NF-1", "the range \"NF-NF-1\" decreases")},
        {{"-f", "99999999999-1"},
         list("-f", "99999999999-1", "the range \"99999999999-1\" decreases")},
        {{"-f", "0"}, list("-f", "0", zero)},
        {{"-f", "0-3"}, list("-f", "0-3", zero)},
        {{"-f", "2-0"}, list("-f", "2-0", zero)},
        {{"-f", "00"}, list("-f", "00", zero)},
        {{"-f", "1,0"}, list("-f", "1,0", zero)},
        {{"-f", "-0"}, list("-f", "-0", zero)},
        {{"-f", "0-"}, list("-f", "0-", zero)},
        {{"-f", "NF-1-0"}, list("-f", "NF-1-0", zero)},
        {{"-f", "x"}, bad("x")},
        {{"-f", "nf"}, bad("nf")},
        {{"-f", "Nf"}, bad("Nf")},
        {{"-f", "N"}, bad("N")},
        {{"-f", "1-2-3"}, bad("1-2-3")},
        {{"-f", "-"}, bad("-")},
        {{"-f", "1x"}, bad("1x")},
        {{"-f", "+1"}, bad("+1")},
        {{"-f", " 1"}, bad(" 1")},
        {{"-f", "1 "}, bad("1 ")},
        {{"-f", "1.5"}, bad("1.5")},
        // a control byte is named by an escape, so that the message is one line
        {{"-f", "1\n2\t\x01"},
         list("-f", "1\\n2\\t\\x01", "\"1\\n2\\t\\x01\" is not a field, a range or NF")},
        {{"-f", "NF+1"}, bad("NF+1")},
        {{"-f", "NF1"}, bad("NF1")},
        {{"-f", "NF-x"}, bad("NF-x")},
        {{"-f", "NF--1"}, bad("NF--1")},
        {{"-f", "NF-1-2-3"}, bad("NF-1-2-3")},
        {{"-f", "-NF-"}, bad("-NF-")},
        {{"-f", "--1"}, bad("--1")},
        {{"-f", "1--"}, bad("1--")},
        {{"-f", "2-x"}, bad("2-x")},
        {{"-f", "3,1-2-3"}, list("-f", "3,1-2-3", "\"1-2-3\" is not a field, a range or NF")},
        {{"--fields=x"}, list("--fields", "x", "\"x\" is not a field, a range or NF")},
        {{"-fx"}, bad("x")},
        {{"-sfx"}, bad("x")},
        {{"-f", over + "x"}, list("-f", over.substr(0, 64), "\"x\" is not a field, a range or NF")},
        {{"-f"}, "colpick: option -f: a value must follow\n"},
        {{"1", "--fields"}, "colpick: option --fields: a value must follow\n"},
        {{"-sf"}, "colpick: option -f: a value must follow\n"},
        {{"-f", "2", "-f"}, "colpick: option -f: a value must follow\n"},
        {{"-f", "--", "1"}, bad("--")}, // the next argument is the value, whatever it is
        // the first argument that ends the program says why, the first item
        // of a list the first
        {{"-f", "x", "-f", "0"}, bad("x")},
        {{"-f", "1", "-f", ""}, list("-f", "", "the list is empty")},
        {{"-f", "0", "-d", "ab"}, list("-f", "0", zero)},
        {{"-d", "ab", "-f", "0"}, "colpick: option -d: the delimiter must be one byte\n"},
        {{"-f", "5-1", "-x"}, list("-f", "5-1", "the range \"5-1\" decreases")},
        {{"-x", "-f", "5-1"}, usage},
        {{"-f", "0", "x"}, list("-f", "0", zero)},
        {{"x", "-f", "0"}, usage},
        {{"-f", "x,0"}, list("-f", "x,0", "\"x\" is not a field, a range or NF")},
        {{"-f", "0,x"}, list("-f", "0,x", zero)},
        {{"-f", "1,,x"}, list("-f", "1,,x", empty)},
        // each item is one request, with the numbers; more than 256 numbers
        // alone are refused as ever
        {{"-f", ones + ",1"}, list("-f", ones.substr(0, 64), many)},
        {{"--fields=" + ones + ",1"}, list("--fields", ones.substr(0, 64), many)},
        {with(numbers, {"-f", "1"}), list("-f", "1", many)},
        {with(fewer, {"-f", "1,2,3", "-f", "1-,2,3,4"}), list("-f", "1-,2,3,4", many)},
        {with(more, {"-f", "1"}), "colpick: at most 256 field numbers may be given\n"},
        {with({"-f", "1"}, more), "colpick: at most 256 field numbers may be given\n"},
        {with({"-f", "x"}, more), "colpick: at most 256 field numbers may be given\n"},
        {{"-f", "x", "-f", ones + ",1"}, bad("x")},
        {{"-f", ones + ",1", "-f", "x"}, list("-f", ones.substr(0, 64), many)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(trace(Case{c.args, "", "", 0, ""}));
        Options o;
        o.stdin_path = "/";
        Result r = run(cmd(c.args), o);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "");
    }
    // up to 256 requests, items and numbers, are taken
    auto joined = [](const std::vector<std::string> &slots) {
        std::string s;
        for (std::size_t i = 0; i < slots.size(); i++)
            s += (i > 0 ? " " : "") + slots[i];
        return s + "\n";
    };
    std::vector<std::string> a256(256, "a"), a255(255, "a"), a250(250, "a");
    const Case taken[] = {
        {{"-f", ones}, "a\n", joined(a256), 0, ""},
        {with(std::vector<std::string>(255, "1"), {"-f", "1-"}), "a b\n",
         joined(with(a255, {"a", "b"})), 0, ""},
        {with(fewer, {"-f", "1,2,3", "-f", "1-,2,3"}), "a b\n",
         joined(with(a250, {"a", "b", "", "a", "b", "b", ""})), 0, ""},
    };
    for (const auto &c : taken) {
        SCOPED_TRACE(std::to_string(c.args.size()) + " arguments");
        check(c);
    }
}

// Where peers agree with colpick, they say the same bytes: awk -F C with
// OFS C for fields in any order, and cut -s -d C -f N for one field, on
// lines of empty, leading and trailing fields, with and without C.
TEST(Colpick, AgreesWithPeers)
{
    std::mt19937 rng(20261223);
    for (char c : {',', ':', '\t'}) {
        std::string in;
        for (int i = 0; i < 3000; i++) {
            for (int f = static_cast<int>(rng() % 6); f >= 0; f--)
                in += std::string(rng() % 3, static_cast<char>('a' + rng() % 26)) +
                      (f > 0 ? std::string(1, c) : "");
            in += '\n';
        }
        const std::string d(1, c);
        for (const std::vector<std::string> &want : std::vector<std::vector<std::string>>{
                 {"2", "1"}, {"5", "1", "3", "3"}, {"1"}, {"4"}}) {
            std::vector<std::string> args = {"-d", d};
            std::string prog = "BEGIN { OFS = FS } { print ";
            for (std::size_t i = 0; i < want.size(); i++) {
                args.push_back(want[i]);
                prog += (i > 0 ? ", $" : "$") + want[i];
            }
            prog += " }";
            Options o;
            o.input = in;
            Result awk = run({"/usr/bin/mawk", "-F", d, prog}, o), ours = run(cmd(args), o);
            EXPECT_EQ(awk.status, 0) << awk.err;
            EXPECT_TRUE(ours.out == awk.out) << "mawk -F '" << d << "' " << prog;
            if (want.size() == 1) {
                args.insert(args.begin(), "-s");
                Result cut = run({"/usr/bin/cut", "-s", "-d", d, "-f", want[0]}, o);
                ours = run(cmd(args), o);
                EXPECT_TRUE(ours.out == cut.out) << "cut -s -d '" << d << "' -f " << want[0];
            }
        }
    }
}

// Fields and lines far longer than a read block. A field written in the order
// it comes is never limited; only fields written after a later one are held,
// in a store of 1 MiB that grows as a line needs it.
TEST(Colpick, LongFieldsAndLines)
{
    const std::size_t mib = std::size_t{1} << 20;
    const std::string big(3 * mib, 'x'), held(mib, 'h'), over(mib + 1, 'h');
    std::string wide; // 150,000 fields, about 1 MiB
    for (int i = 1; i <= 150000; i++)
        wide += "w" + std::to_string(i) + (i < 150000 ? " " : "\n");
    const Case cases[] = {
        {{"1"}, "a\n" + big + "\nb\n", "a\n" + big + "\nb\n", 0, ""},
        {{"2"}, "a " + big + " c\n", big + "\n", 0, ""},
        {{"1", "3"}, big + " b " + big + "\nd e f\n", big + " " + big + "\nd f\n", 0, ""},
        {{"2", "1"}, "a " + big + "\nc d\n", big + " a\nd c\n", 0, ""},
        {{"2", "1"}, "a b " + big + " " + big + "\nc d\n", "b a\nd c\n", 0, ""},
        {{"1", "3"}, "  " + big + "   \n", big + " \n", 0, ""}, // the empty field after it
        // held fields up to the first store's size, one byte over, and far over
        {{"2", "1"}, "a\n" + held + " b\nc d\n", " a\nb " + held + "\nd c\n", 0, ""},
        {{"2", "1"}, "a b\n" + over + " b\nc d\n", "b a\nb " + over + "\nd c\n", 0, ""},
        {{"1", "1"}, "a b\n" + held + "\n", "a a\n" + held + " " + held + "\n", 0, ""},
        {{"3", "3"}, "a b\nx y " + over + "\n", " \n" + over + " " + over + "\n", 0, ""},
        {{"2", "1"}, "a b\n" + big + " b\nc d\n", "b a\nb " + big + "\nd c\n", 0, ""},
        {{"3", "2", "1"},
         "a b\n" + held.substr(0, mib / 2) + " " + held.substr(0, mib / 2) + " c\n",
         " b a\nc " + held.substr(0, mib / 2) + " " + held.substr(0, mib / 2) + "\n",
         0,
         ""}, // held fields add up
        {{"3", "2", "1"},
         "a b\n" + held.substr(0, mib / 2) + " " + over.substr(0, mib / 2 + 1) + " c\n",
         " b a\nc " + over.substr(0, mib / 2 + 1) + " " + held.substr(0, mib / 2) + "\n",
         0,
         ""},
        // many fields, and late ones asked for, in a line in the block and one far longer
        {{"150000"}, wide, "w150000\n", 0, ""},
        {{"149999", "2", "150001"}, wide, "w149999 w2 \n", 0, ""},
        {{"3", "100000", "1"}, "p q r s\n" + wide, "r  p\nw3 w100000 w1\n", 0, ""},
        {{"2147483647", "1"}, "a b\n", " a\n", 0, ""},
        // a long last line with no newline, and one of spaces only
        {{"2", "1"}, "a " + big, big + " a", 0, ""},
        {{"0", "0"}, "a\n" + std::string(3 * mib, ' '), " \n", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(trace(c));
        check(c);
    }
}

// The held store grows up to half the process's limit of data, and a line
// that would hold more stops with a message naming it, after the lines
// before it: fields held for later output, and a line held whole for a list
// of -f. Where a sanitizer's runtime or an emulator takes the memory, there
// is no limit to set.
TEST(Colpick, HeldFieldsLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's runtime needs more data than the limit allows";
#endif
    if (emulated())
        GTEST_SKIP() << "the emulator's own memory counts against the limit";
    const std::size_t mib = std::size_t{1} << 20;
    const std::string under(23 * mib, 'u'), beyond(24 * mib + 1, 'b');
    const std::string fields = "colpick: line 3: fields held for output take more than 24 MiB\n",
                      line = "colpick: line 3: the line held for -f takes more than 24 MiB\n";
    const struct {
        std::vector<std::string> args;
        std::string out, err;
    } cases[] = {
        {{"2", "1"}, "b a\nx " + under + "\n", fields},
        {{"-f", "NF"}, "b\nx\n", line},
        {{"-f", "2-"}, "b\nx\n", line},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.args[c.args.size() - 1]);
        Options o;
        o.data_limit = 48 * mib; // what is held may take 24 MiB
        o.input = "a b\n" + under + " x\n" + beyond + " y\nc d\n";
        Result r = run(cmd(c.args), o);
        EXPECT_TRUE(r.out == c.out) << r.out.size() << " bytes";
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, 1);
    }
}

// A line far longer than a block, taken by a list with a range or NF: held
// whole, in a store that grows past its first 1 MiB as the line needs it.
TEST(Colpick, FieldListsOnLongLines)
{
    const std::size_t mib = std::size_t{1} << 20;
    const std::string big(3 * mib, 'x');
    std::string wide; // 150,000 fields, about 1 MiB
    for (int i = 1; i <= 150000; i++)
        wide += "w" + std::to_string(i) + (i < 150000 ? " " : "\n");
    const Case cases[] = {
        {{"-f", "NF,1"}, "a " + big + " c\nd e\n", "c a\ne d\n", 0, ""},
        {{"-f", "2-"}, "a " + big + " c\n", big + " c\n", 0, ""},
        {{"-f", "NF-1"}, "a " + big + " c\n", big + "\n", 0, ""},
        {{"-f", "-NF"}, big + "   \n", big + " \n", 0, ""},
        {{"-d,", "-f", "2-"}, "a," + big + ",,c\n", big + ",,c\n", 0, ""},
        {{"-f", "NF"}, std::string(3 * mib, ' ') + "\nb\n", "\nb\n", 0, ""},
        {{"-f", "1-"}, "a " + big, "a " + big, 0, ""},
        {{"-O", ":", "-f", "1-"}, "a  " + big + "  b\n", "a:" + big + ":b\n", 0, ""},
        {{"-f", "1,NF-1-"}, wide, "w1 w149999 w150000\n", 0, ""},
        {{"-f", "149998-", "2"}, wide, "w149998 w149999 w150000 w2\n", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(trace(c));
        check(c);
    }
}

TEST(Colpick, TooManyFieldNumbers)
{
    std::vector<std::string> args(256, "1");
    Options o;
    o.input = "a\n";
    Result r = run(cmd(args), o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.size(), 2 * 256u);

    // the longest line that can be written: 256 copies of the longest field
    const std::string f4095(4095, 'x');
    o.input = f4095 + "\n";
    r = run(cmd(args), o);
    std::string longest = f4095;
    for (int i = 1; i < 256; i++)
        longest += " " + f4095;
    EXPECT_EQ(r.out, longest + "\n");
    EXPECT_EQ(r.status, 0);

    args.push_back("1");
    r = run(cmd(args), o);
    EXPECT_EQ(r.out, "colpick: at most 256 field numbers may be given\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 2);
}

// A command-line message that cannot be written keeps its status, and a line
// on standard error says what became of it.
TEST(Colpick, UnwritableMessage)
{
    const std::vector<std::string> bad = {"x"}, many(257, "1");
    const struct {
        std::vector<std::string> args;
        Out out;
        const char *reason;
    } cases[] = {
        {bad, Out::full, "No space left on device"},
        {bad, Out::closed, "Bad file descriptor"},
        {many, Out::full, "No space left on device"},
        {many, Out::closed, "Bad file descriptor"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.args.size()) + " arguments, " + c.reason);
        Options o;
        o.input = "a b\n";
        o.out = c.out;
        Result r = run(cmd(c.args), o);
        EXPECT_EQ(r.err, std::string("colpick: write error: ") + c.reason + "\n");
        EXPECT_EQ(r.status, 2);
    }
}

TEST(Colpick, ReadAndWriteErrors)
{
    std::string big;
    for (int i = 0; i < 100000; i++)
        big += "alpha beta gamma\n";

    Options dir;
    dir.stdin_path = "/";
    Result r = run(cmd({"1"}), dir);
    EXPECT_EQ(r.err, "colpick: line 1: read error: Is a directory\n");
    EXPECT_EQ(r.status, 1);

    const struct {
        Out out;
        bool ignore_sigpipe;
        int status;
        const char *err;
    } cases[] = {
        {Out::full, false, 1, "colpick: write error: No space left on device\n"},
        {Out::closed, false, 1, "colpick: write error: Bad file descriptor\n"},
        {Out::broken, true, 1, "colpick: write error: Broken pipe\n"},
        {Out::broken, false, 128 + SIGPIPE, ""},
    };
    for (const auto &c : cases) {
        Options o;
        o.input = big;
        o.out = c.out;
        o.ignore_sigpipe = c.ignore_sigpipe;
        r = run(cmd({"2", "1"}), o);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.status, c.status);
    }
}

// The options, as the model reads them: the arguments that give them, and
// what they mean, written out from what colpick(1) says of each.
struct Rules {
    std::vector<std::string> args;
    std::string seps = " "; // the bytes that separate fields
    bool each = false;      // -d: each separator ends a field; else runs count as one
    char term = '\n';
    std::string join = " ";
    bool only = false; // -s
};

// A request: a field number given alone, or an item of a list given to -f,
// as written.
struct Request {
    long long number = 0;
    std::string item; // empty for a number given alone
};

// What the arguments ask for, in order: each number, and each item of each
// list given by -f LIST, -fLIST or --fields=LIST.
std::vector<Request> requests(const std::vector<std::string> &args)
{
    std::vector<Request> want;
    for (std::size_t i = 0; i < args.size(); i++) {
        std::string list;
        if (args[i] == "-f" || args[i] == "--fields")
            list = args.at(++i);
        else if (args[i].rfind("--fields=", 0) == 0)
            list = args[i].substr(9);
        else if (args[i].rfind("-f", 0) == 0)
            list = args[i].substr(2);
        else {
            want.push_back({std::stoll(args[i]), ""});
            continue;
        }
        for (std::size_t b = 0, e = 0; e != std::string::npos; b = e + 1) {
            e = list.find(',', b);
            want.push_back({0, list.substr(b, e == std::string::npos ? e : e - b)});
        }
    }
    return want;
}

// One end of a list item on a line of a given number of fields: a field
// number, or the last field less back.
struct End {
    bool last = false;
    long long number = 0, back = 0;
    long long on(long long fields) const
    {
        return last ? fields - back : number;
    }
};

// A request read as the field, or the range of fields, it asks for.
struct Span {
    bool range = false;
    End lo, hi; // a single field: lo
};

long long saturated(const std::string &digits)
{
    long long v = 0;
    for (char c : digits)
        v = std::min<long long>(v * 10 + (c - '0'), INT32_MAX);
    return v;
}

// Reads an end of an item at text[at], digits or NF and the -digits that
// follow it, and moves at past it; where none is there, leaves both as they are.
bool read_end(const std::string &text, std::size_t &at, End &end)
{
    auto digits = [&](std::size_t from) {
        while (from < text.size() && text[from] >= '0' && text[from] <= '9')
            from++;
        return from;
    };
    if (text.compare(at, 2, "NF") == 0) {
        end = {true, 0, 0};
        at += 2;
        if (at < text.size() && text[at] == '-' && digits(at + 1) > at + 1) {
            end.back = saturated(text.substr(at + 1, digits(at + 1) - at - 1));
            at = digits(at + 1);
        }
        return true;
    }
    if (digits(at) == at)
        return false;
    end = {false, saturated(text.substr(at, digits(at) - at)), 0};
    at = digits(at);
    return true;
}

// An item is one end alone, or two on either side of a dash, either of them
// missing: the first field, or the last.
Span span_of(const Request &q)
{
    if (q.item.empty())
        return {false, {false, q.number, 0}, {}};
    const std::string &t = q.item;
    Span p{true, {false, 1, 0}, {true, 0, 0}};
    std::size_t at = 0;
    const bool lo = read_end(t, at, p.lo);
    if (lo && at == t.size())
        return {false, p.lo, {}};
    const bool dash = at < t.size() && t[at++] == '-';
    const bool hi = dash && read_end(t, at, p.hi);
    if (!dash || at != t.size() || (!lo && !hi))
        ADD_FAILURE() << "the model takes no item [" << t << "]";
    return p;
}

// The rules written another way: split the input into lines, drop leading
// separators and split on runs of them, or split on each separator; then
// each request fills a slot with its field, empty where the line has none,
// and a range a slot with each field of the line it covers; the slots are
// joined by the join.
std::string model(const std::vector<Request> &want, const std::string &in, const Rules &r = {})
{
    std::vector<Span> spans;
    for (const Request &q : want)
        spans.push_back(span_of(q));
    std::string out;
    for (std::size_t pos = 0; pos < in.size();) {
        std::size_t nl = in.find(r.term, pos);
        bool eol = nl != std::string::npos;
        std::string s = in.substr(pos, eol ? nl - pos : std::string::npos);
        pos = eol ? nl + 1 : in.size();
        std::size_t start = r.each ? 0 : s.find_first_not_of(r.seps);
        if (!eol && (start == std::string::npos || s.empty()))
            break;
        if (r.only && s.find_first_of(r.seps) == std::string::npos)
            continue;
        std::vector<std::string> fields;
        if (r.each) {
            for (std::size_t b = 0;;) {
                std::size_t sp = s.find_first_of(r.seps, b);
                fields.push_back(s.substr(b, sp - b));
                if (sp == std::string::npos)
                    break;
                b = sp + 1;
            }
        } else {
            s.erase(0, start == std::string::npos ? s.size() : start);
            for (std::size_t b = 0;;) {
                std::size_t sp = s.find_first_of(r.seps, b);
                fields.push_back(s.substr(b, sp - b));
                if (sp == std::string::npos)
                    break;
                b = s.find_first_not_of(r.seps, sp);
                if (b == std::string::npos) {
                    fields.push_back(""); // trailing separators open one empty field
                    break;
                }
            }
        }
        const long long nf = static_cast<long long>(fields.size());
        std::vector<std::string> slots;
        for (const Span &p : spans) {
            if (!p.range) {
                long long f = p.lo.on(nf);
                slots.push_back(f >= 1 && f <= nf ? fields[static_cast<std::size_t>(f - 1)] : "");
                continue;
            }
            for (long long f = std::max(p.lo.on(nf), 1LL); f <= std::min(p.hi.on(nf), nf); f++)
                slots.push_back(fields[static_cast<std::size_t>(f - 1)]);
        }
        for (std::size_t i = 0; i < slots.size(); i++)
            out += (i > 0 ? r.join : "") + slots[i];
        if (eol)
            out += r.term;
    }
    return out;
}

std::string model(const std::vector<long long> &want, const std::string &in, const Rules &r = {})
{
    std::vector<Request> numbers;
    for (long long v : want)
        numbers.push_back({v, ""});
    return model(numbers, in, r);
}

// The rules the suite runs colpick under, beside the default: each rule,
// the terminator, what joins the fields, and -s.
const std::vector<Rules> &rules()
{
    static const std::vector<Rules> all = {
        {},
        {{"-w"}, " \t"},
        {{"-d", " "}, " ", true},
        {{"-d,"}, ",", true, '\n', ","},
        {{"-d", "\\t", "-O", "::"}, "\t", true, '\n', "::"},
        {{"-z"}, " ", false, '\0'},
        {{"--zero-terminated", "--delimiter= "}, " ", true, '\0'},
        {{"-s"}, " ", false, '\n', " ", true},
        {{"-sd", ","}, ",", true, '\n', ",", true},
        {{"-wO", ""}, " \t", false, '\n', ""},
    };
    return all;
}

// What the rule's bytes make of text written with spaces and newlines: the
// same text, split as the default splits it, under the rule.
std::string translated(const std::string &in, const Rules &r)
{
    std::string out = in;
    for (char &c : out)
        if (c == ' ')
            c = r.seps[0];
        else if (c == '\n')
            c = r.term;
    return out;
}

std::string trace(const Rules &r)
{
    std::string s = "options:";
    for (const auto &a : r.args)
        s += " [" + a + "]";
    return s;
}

// Eight shards of fixed seeds, so that CTest can run them side by side.
class RandomInput : public testing::TestWithParam<unsigned>
{
};

TEST_P(RandomInput, AgreesWithModel)
{
    const std::vector<std::string> alphabet = {
        " ",    " ",    " ", "   ", "\n",  "\n",   "\t", "\r", bytes("\0"), ",",
        "\xff", "\x80", "a", "bc",  "def", "word", "0",  "-",  " \t",
    };
    std::mt19937 rng(20261220 + GetParam());
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 400; round++) {
        std::string in;
        // now and then an input of several blocks, so fields straddle reads
        int tokens = round % 100 == 0 ? 400000 : pick(0, 120);
        for (int i = 0; i < tokens; i++)
            in +=
                alphabet[static_cast<std::size_t>(pick(0, static_cast<int>(alphabet.size()) - 1))];
        std::vector<std::string> args;
        std::vector<long long> want;
        for (int n = pick(0, 6); n > 0; n--) {
            long long v = pick(-2, 14);
            std::string a = std::to_string(v);
            switch (pick(0, 9)) {
            case 0:
                a = " " + a;
                break;
            case 1:
                a += "x";
                break;
            case 2:
                a = v < 0 ? "-99999999999" : "99999999999";
                v = v < 0 ? INT32_MIN : INT32_MAX;
                break;
            }
            args.push_back(a);
            want.push_back(v);
        }
        // under each rule in turn, its options anywhere among the numbers
        const Rules &rule = rules()[static_cast<std::size_t>(round) % rules().size()];
        args.insert(args.begin() + pick(0, static_cast<int>(args.size())), rule.args.begin(),
                    rule.args.end());
        in = translated(in, rule);
        Options o;
        o.input = in;
        Result r = run(cmd(args), o);
        ASSERT_EQ(r.out, model(want, in, rule)) << "round " << round << ", " << trace(rule);
        ASSERT_EQ(r.status, 0) << "round " << round;
        ASSERT_EQ(r.err, "") << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Colpick, RandomInput, testing::Range(0u, 8u));
// Lines and fields far longer than a read block, lines of many thousands of
// fields, and requests that are written in the order the fields come and
// that must hold fields for later. Each line stays under 1 MiB, so that what
// is held always fits.
TEST_P(RandomInput, LongLinesAgreeWithModel)
{
    std::mt19937 rng(7000 + GetParam());
    auto pick = [&](int lo, int hi) {
        return std::uint_fast32_t(std::uniform_int_distribution<int>(lo, hi)(rng));
    };
    for (int round = 0; round < 6; round++) {
        std::string in;
        for (auto lines = pick(1, 4); lines > 0; lines--) {
            std::string line;
            switch (pick(0, 2)) {
            case 0: // a few fields, one of them long
                for (auto n = pick(1, 5); n > 0; n--)
                    line += std::string(pick(0, 3), ' ') +
                            std::string(pick(0, 3) == 0 ? pick(100000, 200000) : pick(1, 9),
                                        'a' + char(n));
                break;
            case 1: // a great many short fields
                for (auto n = pick(20000, 120000); n > 0; n--)
                    line += std::string(pick(1, 2), ' ') + std::to_string(n);
                break;
            default: // a long run of spaces, or a short line
                line = pick(0, 1) ? std::string(pick(200000, 600000), ' ') + "z" : "p q r";
            }
            in += line + (pick(0, 4) ? "\n" : "");
        }
        std::vector<std::string> args;
        std::vector<long long> want;
        for (auto n = pick(1, 4); n > 0; n--) {
            long long v = pick(0, 9) < 7 ? pick(0, 6) : pick(19000, 121000);
            args.push_back(std::to_string(v));
            want.push_back(v);
        }
        const Rules &rule =
            rules()[(GetParam() * 6 + static_cast<unsigned>(round)) % rules().size()];
        args.insert(args.begin(), rule.args.begin(), rule.args.end());
        in = translated(in, rule);
        Options o;
        o.input = in;
        Result r = run(cmd(args), o);
        std::string trace = "round " + std::to_string(round) + ", args";
        for (const auto &a : args)
            trace += " " + a;
        ASSERT_EQ(r.status, 0) << trace;
        ASSERT_EQ(r.err, "") << trace;
        ASSERT_TRUE(r.out == model(want, in, rule)) << trace;
    }
}

std::string read_within(int fd, int ms)
{
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return "(nothing within " + std::to_string(ms) + " ms)";
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
}

// Output for input already read reaches a pipe at once while the input
// waits, whether colpick's pipes block or not.
TEST(Colpick, StreamsThroughPipes)
{
    for (bool nonblock : {false, true}) {
        SCOPED_TRACE(nonblock ? "non-blocking" : "blocking");
        Child c = spawn(cmd({"2", "1"}), nonblock);
        ASSERT_EQ(write(c.in, "a b\n", 4), 4);
        EXPECT_EQ(read_within(c.out, 1000), "b a\n");
        ASSERT_EQ(write(c.in, "c d\ne", 5), 5);
        EXPECT_EQ(read_within(c.out, 1000), "d c\n");
        close(c.in);
        EXPECT_EQ(read_within(c.out, 1000), " e");
        close(c.out);
        EXPECT_EQ(wait_for(c.pid), 0);
    }
}

// About size bytes of lines of words, runs of spaces and empty lines.
std::string text(std::size_t size)
{
    const char *const pieces[] = {"alpha", "b", "gamma delta", " ", "   ", "\t", "\n", "\n"};
    std::mt19937 rng(20261221);
    std::string s;
    while (s.size() < size)
        s += pieces[rng() % std::size(pieces)];
    return s;
}

std::vector<std::string> args_of(const std::vector<long long> &want)
{
    std::vector<std::string> args;
    for (long long v : want)
        args.push_back(std::to_string(v));
    return args;
}

// colpick, given the rule's options and then the numbers of want, reads in
// as o feeds it and writes what the model does, saying nothing.
void holds(const Rules &rule, const std::vector<long long> &want, const std::string &in,
           const Options &o)
{
    std::vector<std::string> args = args_of(want);
    args.insert(args.begin(), rule.args.begin(), rule.args.end());
    const std::string expect = model(want, in, rule);
    Result r = run(cmd(args), o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out.size(), expect.size());
    EXPECT_TRUE(r.out == expect);
}

// Short lines and long ones, a few blocks of each, so that the way lines are
// taken changes with their length, back and forth, in one run.
TEST(Colpick, LineLengthsChangeAlongTheInput)
{
    std::string in;
    for (int part = 0; part < 6; part++)
        for (std::size_t size = in.size(); in.size() < size + 600000;)
            in += part % 2 == 0 ? "a b  c\n" + std::to_string(in.size()) + " d\n"
                                : " " + std::string(150, 'x') + " y " + std::to_string(in.size()) +
                                      std::string(100, ' ') + "z\n";
    in += "tail end";
    for (const auto &want : std::vector<std::vector<long long>>{{1}, {3}, {0}, {}, {2, 1}}) {
        Options o;
        o.input = in;
        Result r = run(cmd(args_of(want)), o);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == model(want, in)) << want.size() << " fields";
    }
}

// Many fields asked for, far apart or in reverse, on lines of a few fields
// and of hundreds: every field past a line's end comes out empty.
TEST(Colpick, ManyFieldsFarApart)
{
    std::mt19937 rng(20261222);
    std::string in;
    for (int i = 0; i < 3000; i++) {
        std::size_t n = i % 3 == 0 ? rng() % 300 : rng() % 4;
        for (std::size_t f = 0; f < n; f++)
            in += std::string(rng() % 3 == 0 ? 2 : 1, ' ') + "f" + std::to_string(f + 1);
        in += '\n';
    }
    std::vector<long long> spaced, reverse, edges = {300, 1, 150, 64, 65, 128, 129, 2, 0, 63};
    for (long long f = 100; f <= 25600; f += 100)
        spaced.push_back(f);
    for (long long f = 256; f >= 1; f--)
        reverse.push_back(f);
    for (const auto &want : {spaced, reverse, edges}) {
        Options o;
        o.input = in;
        Result r = run(cmd(args_of(want)), o);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == model(want, in)) << want.size() << " fields from " << want[0];
    }
}

// Each request of wants on each input succeeds with the model's output,
// under the default rule, -w, each comma, and the zero terminator, the
// input's spaces and newlines made the rule's.
void agree(const std::vector<std::string> &inputs, const std::vector<std::vector<long long>> &wants)
{
    for (std::size_t k : {0, 1, 3, 5}) {
        const Rules &rule = rules()[k];
        for (const std::string &text : inputs) {
            const std::string in = translated(text, rule);
            for (const auto &want : wants) {
                SCOPED_TRACE(std::to_string(in.size()) + " bytes, " + std::to_string(want.size()) +
                             " fields, " + trace(rule));
                Options o;
                o.input = in;
                holds(rule, want, in, o);
            }
        }
    }
}

// Where two long outputs part, to say in a failure.
std::string parting(const std::string &got, const std::string &want)
{
    auto at = std::mismatch(got.begin(), got.end(), want.begin(), want.end());
    return "got " + std::to_string(got.size()) + " bytes, the model " +
           std::to_string(want.size()) + ", parting at byte " +
           std::to_string(at.first - got.begin());
}

// colpick, given the rule's options and then picks (numbers and lists of
// -f), reads in as o feeds it and writes what the model does, saying nothing.
void holds_picks(const Rules &rule, const std::vector<std::string> &picks, const std::string &in,
                 const Options &o)
{
    std::vector<std::string> args = picks;
    args.insert(args.begin(), rule.args.begin(), rule.args.end());
    const std::string expect = model(requests(picks), in, rule);
    Result r = run(cmd(args), o);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(r.out == expect) << parting(r.out, expect);
}

// agree, for picks of numbers and lists, under the same rules and -O.
void agree_picks(const std::vector<std::string> &inputs,
                 const std::vector<std::vector<std::string>> &picks)
{
    for (std::size_t k : {0, 1, 3, 4, 5, 9}) {
        const Rules &rule = rules()[k];
        for (const std::string &text : inputs) {
            const std::string in = translated(text, rule);
            for (const auto &p : picks) {
                SCOPED_TRACE(std::to_string(in.size()) + " bytes, " +
                             trace(Case{p, "", "", 0, ""}) + ", " + trace(rule));
                Options o;
                o.input = in;
                holds_picks(rule, p, in, o);
            }
        }
    }
}

// A list item colpick takes, of a form picked at random: numbers up to top
// (or saturated), ranges open at either end, NF, NF-k with k up to top or
// small, ranges from and to NF-k, the last few fields and NF-k-NF-j.
std::string random_item(std::mt19937 &rng, int top)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    auto number = [&](int lo) {
        return pick(0, 15) == 0 ? std::string("99999999999") : std::to_string(pick(lo, top));
    };
    auto back = [&] { return "NF-" + std::to_string(pick(0, 2) == 0 ? pick(0, top) : pick(0, 3)); };
    const int a = pick(1, top), k = pick(0, 4), j = pick(0, k);
    switch (pick(0, 10)) {
    case 0:
        return number(1);
    case 1:
        return std::to_string(a) + "-" + number(a);
    case 2:
        return number(1) + "-";
    case 3:
        return "-" + number(1);
    case 4:
        return "NF";
    case 5:
        return back();
    case 6:
        return "NF-" + std::to_string(k) + "-NF" + (pick(0, 1) ? "-" + std::to_string(j) : "");
    case 7:
        return number(1) + "-" + back();
    case 8:
        return back() + "-" + (pick(0, 1) ? "" : number(1));
    case 9:
        return "-" + back();
    default:
        return "-NF";
    }
}

// Numbers given alone and lists of -f in each of its forms, in random order,
// each a group of arguments: a rule's options go between two groups.
std::vector<std::vector<std::string>> random_picks(std::mt19937 &rng, int top)
{
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    std::vector<std::vector<std::string>> groups;
    for (int n = pick(1, 5); n > 0; n--) {
        if (pick(0, 3) == 0) {
            groups.push_back({std::to_string(pick(-1, std::min(top, 20)))});
            continue;
        }
        std::string list = random_item(rng, top);
        for (int i = pick(0, 3); i > 0; i--)
            list += "," + random_item(rng, top);
        switch (pick(0, 3)) {
        case 0:
            groups.push_back({"-f", list});
            break;
        case 1:
            groups.push_back({"--fields=" + list});
            break;
        case 2:
            groups.push_back({"-f" + list});
            break;
        default:
            groups.push_back({"--fields", list});
        }
    }
    return groups;
}

// colpick given the groups, the rule's options among them, against the model.
void holds_groups(const Rules &rule, std::vector<std::vector<std::string>> groups,
                  const std::string &in, std::size_t at, const std::string &what)
{
    std::vector<std::string> picks, args;
    for (const auto &g : groups)
        picks.insert(picks.end(), g.begin(), g.end());
    groups.insert(groups.begin() + static_cast<std::ptrdiff_t>(at % (groups.size() + 1)),
                  rule.args);
    for (const auto &g : groups)
        args.insert(args.end(), g.begin(), g.end());
    const std::string expect = model(requests(picks), in, rule);
    Options o;
    o.input = in;
    Result r = run(cmd(args), o);
    const std::string trace =
        what + ", " + std::to_string(in.size()) + " bytes, " + ::trace(Case{args, in, "", 0, ""});
    ASSERT_EQ(r.status, 0) << trace << ": " << r.out;
    ASSERT_EQ(r.err, "") << trace;
    ASSERT_TRUE(r.out == expect) << trace << ": " << parting(r.out, expect);
}

// Random lists and numbers on random short input, under every rule.
TEST_P(RandomInput, FieldListsAgreeWithModel)
{
    const std::vector<std::string> alphabet = {
        " ", " ",    " ", "   ", "\n",   "\n", "\t",  bytes("\0"),
        ",", "\xff", "a", "bc",  "word", "-",  " \t",
    };
    std::mt19937 rng(20261230 + GetParam());
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (int round = 0; round < 200; round++) {
        std::string in;
        // now and then an input of several blocks, so fields straddle reads
        for (int i = round % 100 == 0 ? 300000 : pick(0, 100); i > 0; i--)
            in += alphabet[static_cast<std::size_t>(pick(0, int(alphabet.size()) - 1))];
        const Rules &rule = rules()[static_cast<std::size_t>(round) % rules().size()];
        holds_groups(rule, random_picks(rng, 9), translated(in, rule),
                     static_cast<std::size_t>(pick(0, 9)), "round " + std::to_string(round));
        if (HasFatalFailure())
            return;
    }
}

// Random lists on lines of each length that colpick takes its own way: short
// lines, which share a window; lines of 64 bytes to 100 KB, taken a line at a
// time; and lines longer than half a block, 130 to 400 KB, which stream;
// their fields a few bytes long, or long, or a mix, so that lists ask for
// fields by the tens of thousands.
TEST_P(RandomInput, FieldListsOnLinesOfEveryLength)
{
    std::mt19937 rng(20261231 + GetParam());
    auto pick = [&](std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 4; round++) {
        std::string in;
        for (auto lines = pick(2, 8); lines > 0; lines--) {
            std::size_t len = 0;
            switch (pick(0, 2)) {
            case 0:
                len = pick(0, 63);
                break;
            case 1:
                len = pick(64, 100000);
                break;
            default:
                len = pick(130000, 400000);
            }
            const std::size_t longest = pick(0, 2) == 0 ? len : pick(1, 9);
            std::string line(pick(0, 3) == 0 ? pick(1, 3) : 0, ' ');
            while (line.size() < len)
                line += std::string(pick(1, longest), char('a' + line.size() % 26)) +
                        std::string(pick(1, 3), ' ');
            line.resize(len); // it may end in spaces, or in a field
            in += line + (lines > 1 || pick(0, 2) ? "\n" : "");
        }
        const unsigned k = GetParam() * 4 + static_cast<unsigned>(round);
        const Rules &rule = rules()[k % rules().size()];
        holds_groups(rule, random_picks(rng, pick(0, 1) ? 9 : 70000), translated(in, rule),
                     pick(0, 9), "round " + std::to_string(round));
        if (HasFatalFailure())
            return;
    }
}

// Where lines meet a window's bounds, lines of 64k-2 to 64k+2 bytes, and where
// they meet half a block's (128 KiB), lines and fields of 128 KiB-2 to
// 128 KiB+2 bytes: one field, a field after and before a short one, many
// short fields, and a line that ends in a space; by lists that reach the
// last field, the second on, and the first and the last.
TEST(Colpick, FieldListsAtTheSeams)
{
    std::string windows;
    for (std::size_t k = 1; k <= 4; k++)
        for (std::size_t len = 64 * k - 2; len <= 64 * k + 2; len++) {
            std::string words;
            for (std::size_t i = 0; words.size() < len; i++)
                words += std::string(1 + (i + len) % 5, 'w') + " ";
            words.resize(len);
            windows += words + "\n" + std::string(len, 'x') + "\n a " + words.substr(3) + "\n" +
                       words.substr(1) + " \na b\n\n";
        }
    std::vector<std::string> inputs = {windows};
    const std::size_t half = std::size_t{128} << 10;
    for (std::size_t len = half - 2; len <= half + 2; len++) {
        std::string many;
        while (many.size() < len)
            many += "f" + std::to_string(many.size() % 97) + " ";
        many.resize(len);
        const std::string big(len, 'y');
        inputs.push_back("p q\n" + big + "\na " + big.substr(2) + "\n" + big.substr(2) + " b\na " +
                         big + " b\n" + many + "\n" + big.substr(1) + " \nr s t\n");
    }
    agree_picks({windows}, {{"-f", "NF"},
                            {"-f", "2-"},
                            {"-f", "1,NF"},
                            {"-f", "NF-1-"},
                            {"-f", "3-NF-1"},
                            {"2", "-f", "NF-2-NF", "1"}});
    agree_picks({inputs.begin() + 1, inputs.end()}, {{"-f", "NF"}, {"-f", "2-"}, {"-f", "1,NF"}});
}

// Where peers agree with colpick on lists: cut -s -d C -f LIST for lists of
// ascending fields that overlap nowhere, on lines that each hold C and the
// fields asked for alone (cut writes nothing for a field a line lacks); and
// awk -F C for the last field, and the first and the last, on any lines.
TEST(Colpick, FieldListsAgreeWithPeers)
{
    std::mt19937 rng(20261225);
    for (char c : {',', ':', '\t'}) {
        const std::string d(1, c);
        std::string every, any;
        for (int i = 0; i < 3000; i++) {
            for (int f = static_cast<int>(3 + rng() % 7); f > 0; f--)
                every +=
                    std::string(rng() % 3, static_cast<char>('a' + rng() % 26)) + (f > 1 ? d : "");
            every += '\n';
            for (int f = static_cast<int>(rng() % 5); f >= 0; f--)
                any +=
                    std::string(rng() % 3, static_cast<char>('a' + rng() % 26)) + (f > 0 ? d : "");
            any += '\n';
        }
        for (int round = 0; round < 12; round++) {
            std::string list;
            for (int at = 1, n = 0; at <= 12 && n < 5; n++) {
                const int from = at + static_cast<int>(rng() % 3), to = from + int(rng() % 4);
                std::string item = std::to_string(from) + "-" + std::to_string(to);
                switch (rng() % 4) {
                case 0: // one field, which every line has
                    if (from <= 3)
                        item = std::to_string(from);
                    break;
                case 1:
                    item = std::to_string(from) + "-";
                    break;
                case 2:
                    if (n == 0)
                        item = "-" + std::to_string(to);
                    break;
                }
                at = item.back() == '-'                    ? 100
                     : item.find('-') == std::string::npos ? from + 1
                                                           : to + 1;
                list += (list.empty() ? "" : ",") + item;
            }
            Options o;
            o.input = every;
            Result cut = run({"/usr/bin/cut", "-s", "-d", d, "-f", list}, o),
                   ours = run(cmd({"-s", "-d", d, "-f", list}), o);
            EXPECT_EQ(cut.status, 0) << cut.err;
            EXPECT_TRUE(ours.out == cut.out)
                << "cut -s -d '" << d << "' -f " << list << ": " << parting(ours.out, cut.out);
        }
        const struct {
            std::string list, prog;
        } awks[] = {{"NF", "{ print $NF }"}, {"1,NF", "BEGIN { OFS = FS } { print $1, $NF }"}};
        for (const auto &a : awks) {
            Options o;
            o.input = any;
            Result awk = run({"/usr/bin/mawk", "-F", d, a.prog}, o),
                   ours = run(cmd({"-d", d, "-f", a.list}), o);
            EXPECT_EQ(awk.status, 0) << awk.err;
            EXPECT_TRUE(ours.out == awk.out) << "mawk -F '" << d << "' '" << a.prog << "'";
        }
    }
}

// Where short lines share a window's masks, and where the way a line is
// taken may change: windows of more newlines than lines of a few bytes each
// fill, fields that start or end just before or just past 64 and 128 bytes
// into a line, blocks whose lines put the fields asked for first near their
// start and then past it, back and forth, and a line that ends exactly
// where a read block (256 KiB) ends, or a byte either side of it; and fields
// up to 16 asked for, or 17, on lines that have them or end before them, by
// field masks, by each request's field picked afresh, and by the locator.
TEST(Colpick, SeamsOfTheWindowEngine)
{
    const std::size_t block = std::size_t{256} << 10;
    std::string dense, edges, flips;
    for (int i = 0; i < 4000; i++)
        dense += std::string(static_cast<std::size_t>(i % 5), i % 3 == 0 ? ' ' : 'x') +
                 (i % 7 == 0 ? " y\n" : "\n");
    for (std::size_t at = 56; at <= 136; at++)
        for (std::size_t lead : {0, 1, 3}) {
            // field 3 starts at byte at, after a long field 2 or a run of spaces
            std::string line = std::string(lead, ' ') + "a";
            line += lead == 1 ? std::string(at - line.size() - 1, ' ')
                              : " " + std::string(at - line.size() - 2, 'b') + " ";
            edges += line + "c d" + std::string(at % 4, ' ') + "\n";
            edges += std::string(at, 'e') + " f\n" + std::string(at, ' ') + "\n";
        }
    for (int part = 0; part < 6; part++)
        for (std::size_t size = flips.size(); flips.size() < size + 300000;)
            flips += part % 2 == 0
                         ? "a b c d " + std::to_string(flips.size()) + "\n"
                         : "a " + std::string(70, 'b') + " c " + std::string(40, 'd') + " e\n";
    // Three blocks of lines of a few bytes, and among them lines of up to 19
    // fields of a letter, so that fields 16 and 17 come and go.
    std::string many;
    for (int i = 0; many.size() < 3 * block; i++) {
        if (i % 4 != 0) {
            many += std::string(static_cast<std::size_t>(i % 3), 'x') + "\n";
            continue;
        }
        many += std::string(static_cast<std::size_t>(i % 3 == 0), ' ');
        for (int j = 0; j < i / 4 % 20; j++)
            many += std::string(1, static_cast<char>('a' + j)) + (i % 11 == j ? "  " : " ");
        many += "\n";
    }
    std::vector<std::string> inputs = {dense, edges, flips, many};
    for (std::size_t shift : {0, 1, 2}) { // the newline at block - 2, - 1 or at block
        std::string in;
        while (in.size() + 40 < block - 2 + shift)
            in += "g h " + std::to_string(in.size() % 1000) + "\n";
        in += std::string(block - 2 + shift - in.size() - 4, 'i') + " j k\n";
        in += "l m n\n";
        inputs.push_back(in);
    }
    agree(inputs,
          {{1}, {3}, {2, 1}, {3, 1}, {1, 3, 2}, {9, 1}, {4, 0, 2}, {16, 1}, {17, 2}, {0, 16, 0}});
}

// Where lines of over a window are taken from an index of their newlines,
// each by the locator:
// after a block of such lines (or of far longer ones), windows holding
// several newlines, fields that start either side of a line's first and
// second windows, lines of 63 to 129 bytes, lines across the stretches the
// index is built for, and a line that ends at a block's end.
TEST(Colpick, SeamsOfTheLineEngine)
{
    const std::size_t block = std::size_t{256} << 10;
    std::vector<std::string> inputs;
    for (std::size_t width : {120, 400}) {
        std::string lead, body;
        for (std::size_t i = 0; lead.size() < block + 1000; i++)
            lead += "a" + std::string(i % 9, 'b') + " c " + std::string(width - 20 + i % 17, 'd') +
                    " e f g h i j k\n";
        for (std::size_t at = 56; at <= 200; at++) {
            std::string line = "a " + std::string(at % 5, ' ') + "b";
            line += std::string(at - line.size() - 1, at % 2 == 0 ? 'c' : ' ') + " d e";
            body += line + std::string(at % 3, ' ') + "\n" + std::string(at, 'f') + "\n";
            body +=
                "g h\ni\n\n j k l\n" + std::string(at % 70, 'm') + " n\n"; // a burst of newlines
        }
        for (std::size_t len : {63, 64, 65, 127, 128, 129})
            body += std::string(len - 4, 'o') + " p q\n" + std::string(len - 1, ' ') + "r\n";
        inputs.push_back(lead + body + lead);
        std::string end = lead; // a line that ends at the block's end
        end.resize(block - 1 - 30);
        end += "\n" + std::string(25, 's') + " t u\n" + lead.substr(0, 2000);
        inputs.push_back(end);
    }
    agree(inputs, {{1}, {3}, {1, 1}, {0, 2}, {2, 1}, {3, 1}, {9, 1}, {1, 3, 2}, {4, 0, 2}, {12}});
}

// Where a line's output meets the end of the output buffer (256 KiB): a
// first line whose output, newline counted, comes to the buffer's size less
// two to more two bytes, by requests that write a field twice, taken by the
// line engine, and by the stream engine where a long field that is not
// asked for follows. After it, lines that reach each engine: short ones,
// lines of one to four windows, and one longer than a block. The input
// comes from a regular file, in whole blocks, and in reads of an odd size.
TEST(Colpick, SeamsOfTheOutputBuffer)
{
    const long long size = 256 << 10;
    std::string shorts;
    for (int i = 0; i < 3000; i++)
        shorts += "a" + std::to_string(i) + " b c\n";
    // after the short lines, the lines of a block and of more than a block
    std::vector<std::string> afters = {shorts, std::string(200000, 'l') + " m\n" + shorts,
                                       std::string(300000, 'l') + " m\n" + shorts};
    for (std::size_t len : {65, 100, 190, 250}) // lines of one to four windows
        afters.push_back(std::string(len / 2, 'w') + " " + std::string(len - len / 2 - 3, 'v') +
                         " u\n" + shorts);
    const std::string tail = " " + std::string(300000, 'z');
    const std::string path = testing::TempDir() + "colpick_seam_input." + std::to_string(getpid());
    auto file = [&](const std::string &in) {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(in.data(), 1, in.size(), f);
        std::fclose(f);
    };
    // as first found: a crash, and wrong bytes from the second line on
    std::string cycle;
    for (int i = 0; i < 131100; i++)
        cycle += static_cast<char>('a' + i * 7 % 26);
    for (const std::string &second : {std::string(200000, 'b'), cycle}) {
        const std::string in = std::string(131071, 'a') + "\n" + second + "\n";
        file(in);
        Options o;
        o.stdin_path = path;
        Result r = run(cmd({"1", "1", "0"}), o);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == model({1, 1, 0}, in)) << second.size() << " bytes after";
    }
    for (int d = -2; d <= 2; d++) {
        const long long out = size + d; // the first line's output
        struct Shape {
            std::vector<long long> want;
            std::string line; // the first line, without its newline
        };
        std::vector<Shape> shapes;
        if ((out - 2) % 2 == 0) // a field of a, twice: 2a + 2
            shapes.push_back({{1, 1}, std::string(std::size_t(out - 2) / 2, 'x')});
        else // and an empty one after: 2a + 3
            shapes.push_back({{1, 1, 0}, std::string(std::size_t(out - 3) / 2, 'x')});
        const long long b = out % 2 == 0 ? 1 : 2; // field 2 of b bytes, then 1 twice: b + 2a + 3
        shapes.push_back({{2, 1, 1},
                          std::string(std::size_t(out - 3 - b) / 2, 'x') + " " +
                              std::string(std::size_t(b), 'y')});
        for (const auto &shape : shapes)
            for (const std::string &more : {std::string(), tail})
                for (const std::string &after : afters)
                    for (std::size_t k : {0, 3, 5}) { // the default, each comma, -z
                        const Rules &rule = rules()[k];
                        const std::string in = translated(shape.line + more + "\n" + after, rule);
                        ASSERT_EQ(model(shape.want, in, rule).find(rule.term),
                                  std::size_t(out - 1));
                        file(in);
                        for (const char *max : {"", "4093"}) {
                            SCOPED_TRACE("output " + std::to_string(out) + " bytes, " +
                                         std::to_string(shape.want.size()) + " requests, " +
                                         (more.empty() ? "line" : "stream") + " engine, then " +
                                         std::to_string(after.find('\n') + 1) +
                                         "-byte line, reads of at most [" + max + "], " +
                                         trace(rule));
                            Options o;
                            o.stdin_path = path;
                            o.env = {std::string("LD_PRELOAD=") + READSHIM_LIB,
                                     std::string("READ_MAX=") + max,
                                     "ASAN_OPTIONS=verify_asan_link_order=0"};
                            if (*max == 0)
                                o.env = {};
                            holds(rule, shape.want, in, o);
                        }
                    }
    }
    std::remove(path.c_str());
}

// Many requests joined by a long -O on short lines: a window's lines may
// write more than the output buffer holds, and are taken a line at a time.
TEST(Colpick, LongJoinsOnShortLines)
{
    const struct {
        std::size_t lines, requests, joins;
    } cases[] = {{100, 18, 256}, {30, 256, 100}, {3000, 17, 256}, {5000, 66, 64}};
    for (const auto &c : cases) {
        Rules rule;
        rule.join = std::string(c.joins, 'j');
        rule.args = {"-O", rule.join};
        std::string in;
        for (std::size_t i = 0; i < c.lines; i++)
            in += i % 3 == 0 ? "\n" : i % 3 == 1 ? "a b\n" : "c\n";
        SCOPED_TRACE(std::to_string(c.requests) + " requests joined by " + std::to_string(c.joins) +
                     " bytes");
        Options o;
        o.input = in;
        holds(rule, std::vector<long long>(c.requests, 1), in, o);
    }
}

// A line fed a few bytes at a time comes out whole, however long.
TEST(Colpick, SmallReads)
{
    std::string in = "a b c\n";
    for (std::size_t n : {std::size_t{100000}, std::size_t{200000}})
        for (std::size_t i = 0; i < n; i += 2)
            in += i + 2 < n ? "x " : "y\n";
    const std::vector<long long> want = {2, 1, 50000};
    Child c = spawn(cmd(args_of(want)));
    std::string out;
    for (std::size_t i = 0; i < in.size(); i += 7) {
        std::size_t k = std::min<std::size_t>(7, in.size() - i);
        ASSERT_EQ(write(c.in, in.data() + i, k), static_cast<ssize_t>(k));
    }
    close(c.in);
    char buf[65536];
    for (ssize_t k; (k = read(c.out, buf, sizeof buf)) > 0;)
        out.append(buf, static_cast<std::size_t>(k));
    close(c.out);
    EXPECT_EQ(wait_for(c.pid), 0);
    EXPECT_TRUE(out == model(want, in));
}

// Pipes handed over with O_NONBLOCK set, found empty and full again and
// again: colpick waits for them and neither loses nor changes a byte.
TEST(Colpick, NonBlockingPipes)
{
    const std::string in = text(std::size_t{4} << 20);
    const std::vector<long long> want = {3, 1, 2, 1};
    const std::string expect = model(want, in);
    const struct {
        bool in, out;
    } cases[] = {{true, false}, {false, true}, {true, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string("non-blocking") + (c.in ? " input" : "") +
                     (c.out ? " output" : ""));
        Options o;
        o.input = in;
        o.nonblock_in = c.in;
        o.nonblock_out = c.out;
        Result r = run(cmd(args_of(want)), o);
        EXPECT_EQ(r.out.size(), expect.size());
        EXPECT_TRUE(r.out == expect);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// A read error writes every line completed before it and drops the one it
// cuts short, which is not the line the input would have given, and which
// the message names.
TEST(Colpick, ReadErrorDropsTheUnfinishedLine)
{
    const std::string big = text(std::size_t{1} << 20), tail(300000, 'y');
    const struct {
        std::vector<long long> want;
        std::string in;
        std::size_t after; // bytes read before the error
    } cases[] = {
        {{2, 1}, "a b\nc ", 6},
        {{2, 1}, "a b\nc d\n", 4}, // at a line end: nothing to drop
        {{1}, "a b\n", 0},
        {{1}, "a " + tail + "\nb\n", 200000}, // in the rest of a line, skipped unstored
        {{3, 1, 2, 1}, big, big.find("alpha", 600000) + 2}, // some blocks in, inside a word
    };
    for (const auto &c : cases) {
        SCOPED_TRACE("error after " + std::to_string(c.after) + " bytes of " +
                     std::to_string(c.in.size()));
        Options o;
        o.input = c.in;
        o.env = {std::string("LD_PRELOAD=") + READSHIM_LIB,
                 "READ_FAIL_AFTER=" + std::to_string(c.after),
                 // the shim comes before the sanitizer runtime in the sanitizer build
                 "ASAN_OPTIONS=verify_asan_link_order=0"};
        std::string head = c.in.substr(0, c.after);
        head.erase(head.rfind('\n') + 1); // its complete lines; none: npos + 1 is 0
        const std::string expect = model(c.want, head);
        Result r = run(cmd(args_of(c.want)), o);
        EXPECT_EQ(r.out.size(), expect.size());
        EXPECT_TRUE(r.out == expect);
        const auto line = std::count(head.begin(), head.end(), '\n') + 1;
        EXPECT_EQ(r.err,
                  "colpick: line " + std::to_string(line) + ": read error: Input/output error\n");
        EXPECT_EQ(r.status, 1);
    }
}

// Lines that make colpick write total bytes in all, a b... of lines of
// about 64 bytes and one shorter to make up the rest: the input, and the
// output of 2 1 (b... a) and of -f NF (b...), worked out by hand.
struct Finished {
    std::string in, swapped, last;
    std::size_t lines = 0;
};

Finished finished(std::size_t lines)
{
    Finished f;
    for (std::size_t i = 0; i < lines; i++) {
        const std::string b(60, static_cast<char>('b' + i % 20));
        f.in += "a " + b + "\n";
        f.swapped += b + " a\n";
        f.last += b + "\n";
    }
    f.lines = lines;
    return f;
}

// As many lines as make the output of 2 1 come to total bytes; total is at
// least 4.
Finished worth(std::size_t total)
{
    Finished f = finished((total - 4) / 64);
    const std::string b(total - f.swapped.size() - 3, 'z');
    f.in += "a " + b + "\n";
    f.swapped += b + " a\n";
    f.last += b + "\n";
    f.lines++;
    return f;
}

// However colpick fails while it runs, for memory it cannot have, a bound
// it reaches or a read that fails, every line it finished is on standard
// output, standard error has one line that names the line it stopped at,
// and the status is 1: after no line, after 3, and after lines whose output
// comes to the output buffer's 256 KiB, less 2 to more 2 bytes.
TEST(Colpick, FailuresWriteEveryFinishedLine)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's runtime needs more memory than the limits allow";
#endif
    if (emulated())
        GTEST_SKIP() << "the emulator's own memory counts against the limits";
    const std::size_t kib = 1024, mib = kib * kib;
    const std::string fields = "fields held for output", whole = "the line held for -f";
    const struct {
        const char *how;
        std::vector<std::string> args;
        std::size_t data, address, big; // the limits, where set, and the line that fails
        bool readfails;                 // a read fails inside the line instead
        std::string err;                // after "colpick: line N: "
    } modes[] = {
        {"address space",
         {"2", "1"},
         0,
         16 * mib,
         24 * mib,
         false,
         fields + ": Cannot allocate memory"},
        {"address space, held whole",
         {"-f", "NF"},
         0,
         16 * mib,
         24 * mib,
         false,
         whole + ": Cannot allocate memory"},
        {"data", {"2", "1"}, 1200 * kib, 0, 2 * mib, false, fields + ": Cannot allocate memory"},
        {"data, held whole",
         {"-f", "NF"},
         1200 * kib,
         0,
         2 * mib,
         false,
         whole + ": Cannot allocate memory"},
        {"held bound", {"2", "1"}, 8 * mib, 0, 5 * mib, false, fields + " take more than 4 MiB"},
        {"held bound, held whole",
         {"-f", "NF"},
         8 * mib,
         0,
         5 * mib,
         false,
         whole + " takes more than 4 MiB"},
        {"read error", {"2", "1"}, 0, 0, 0, true, "read error: Input/output error"},
        {"read error, held whole",
         {"-f", "NF"},
         0,
         0,
         300 * kib,
         true,
         "read error: Input/output error"},
    };
    std::vector<Finished> befores = {finished(0), finished(3)};
    for (std::size_t total = 256 * kib - 2; total <= 256 * kib + 2; total++)
        befores.push_back(worth(total));
    for (const auto &m : modes)
        for (const auto &f : befores) {
            SCOPED_TRACE(std::string(m.how) + ", after " + std::to_string(f.lines) + " lines");
            Options o;
            o.data_limit = m.data;
            o.address_limit = m.address;
            const std::string failing = std::string(m.big, 'x') + " y\n";
            o.input = f.in + failing + "c d\n";
            if (m.readfails)
                o.env = {std::string("LD_PRELOAD=") + READSHIM_LIB,
                         "READ_FAIL_AFTER=" + std::to_string(f.in.size() + failing.size() / 2),
                         "ASAN_OPTIONS=verify_asan_link_order=0"};
            Result r = run(cmd(m.args), o);
            const std::string &expect = m.args[0] == "2" ? f.swapped : f.last;
            EXPECT_EQ(r.out.size(), expect.size());
            EXPECT_TRUE(r.out == expect);
            EXPECT_EQ(r.err, "colpick: line " + std::to_string(f.lines + 1) + ": " + m.err + "\n");
            EXPECT_EQ(r.status, 1);
        }
}

// Under any limit of data, from one far too small to one that is ample,
// colpick runs as it does without one, or it writes every line it finished,
// one line on standard error, and exits with status 1: never a signal. It
// runs under the limits colpick(1) gives: a small input under 512 KiB, and
// one whose line holds a field of 300 KiB under 1 MiB and twice that.
TEST(Colpick, UnderEveryDataLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's runtime needs more data than the limits allow";
#endif
    if (emulated())
        GTEST_SKIP() << "the emulator's own memory counts against the limit";
    const std::size_t kib = 1024;
    const Finished small = finished(3), large = worth(600 * kib);
    const std::string longline = std::string(300 * kib, 'x') + " y\n"; // held by 2 1
    const struct {
        const char *what;
        std::string in, out;
        std::size_t runs_from; // the limit from which it must run
    } inputs[] = {
        {"small", small.in, small.swapped, 512 * kib},
        {"large, with a long line", large.in + longline + small.in,
         large.swapped + "y " + std::string(300 * kib, 'x') + "\n" + small.swapped,
         1024 * kib + 2 * 300 * kib},
    };
    for (const auto &in : inputs)
        for (std::size_t limit = 500 * kib; limit <= 4096 * kib; limit += 50 * kib) {
            SCOPED_TRACE(std::string(in.what) + " input, ulimit -d " + std::to_string(limit / kib));
            Options o;
            o.data_limit = limit;
            o.input = in.in;
            Result r = run(cmd({"2", "1"}), o);
            ASSERT_TRUE(r.status == 0 || r.status == 1) << r.status;
            if (r.status == 0 || limit >= in.runs_from) {
                EXPECT_EQ(r.status, 0);
                EXPECT_TRUE(r.out == in.out);
                EXPECT_EQ(r.err, "");
                continue;
            }
            EXPECT_EQ(in.out.compare(0, r.out.size(), r.out), 0); // finished lines alone
            EXPECT_TRUE(r.out.empty() || r.out.back() == '\n');
            EXPECT_EQ(r.err.rfind("colpick: ", 0), 0u) << r.err;
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        }
}
} // namespace
