// colpick run as a process on cases worked by hand: the worked table, each
// option and list of -f, their refusals, peers where they agree, and fields
// and lines far longer than a block.
#include "colpick_run.h"
#include "processor.h"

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
        // \n names the newline, which under -z may separate fields
        {{"-z", "-d", "\\n", "2"}, bytes("a\nb\0c\0"), bytes("b\0\0"), 0, ""},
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

// --complement, worked by hand from colpick(1): the fields that no number
// or item names, in the line's order, each once, the runs of them joined as
// ranges are; under each option, on lines of one field, empty lines and
// last lines with no terminator; and its refusal, before any input is read.
TEST(Colpick, ComplementCases)
{
    const std::string c = "--complement", five = "a b c d e\n", commas = "a,b,,c,\n";
    const Case cases[] = {
        // numbers, in any order; one that names no field leaves every field
        {{c, "2"}, five, "a c d e\n", 0, ""},
        {{"4", c, "2"}, five, "a c e\n", 0, ""},
        {{c, "0", "-1", "9", "99999999999"}, five, "a b c d e\n", 0, ""},
        // ranges, NF and NF-k, clamped to the line as they are without it
        {{c, "-f", "2-3"}, five, "a d e\n", 0, ""},
        {{c, "-f", "2-"}, five, "a\n", 0, ""},
        {{c, "-f", "-2"}, five, "c d e\n", 0, ""},
        {{c, "-f", "4-9"}, five, "a b c\n", 0, ""},
        {{c, "-f", "7-"}, five, "a b c d e\n", 0, ""},
        {{c, "-f", "NF"}, five, "a b c d\n", 0, ""},
        {{c, "-f", "NF-1"}, five, "a b c e\n", 0, ""},
        {{c, "-f", "NF-5"}, five, "a b c d e\n", 0, ""}, // back past field 1: none
        {{c, "-f", "NF-2-"}, five, "a b\n", 0, ""},
        {{c, "-f", "NF-9-2"}, five, "c d e\n", 0, ""}, // a low end before field 1 is field 1
        {{c, "-f", "2-NF-9"}, five, "a b c d e\n", 0, ""},
        {{c, "-f", "NF-1-3"}, five, "a b c d e\n", 0, ""}, // 4-3
        // repeated and overlapping, numbers and lists together
        {{c, "-f", "2-4,3,3-5"}, five, "a\n", 0, ""},
        {{c, "1", "1", "-f", "1-2"}, five, "c d e\n", 0, ""},
        {{c, "-f", "5,1,3"}, five, "b d\n", 0, ""},
        {{c, "-f", "NF", "-f", "NF-4"}, five, "b c d\n", 0, ""},
        // every field named: an empty line
        {{c, "-f", "1-"}, five, "\n", 0, ""},
        {{c, "-f", "-NF"}, five, "\n", 0, ""},
        {{c, "5", "4", "3", "2", "1"}, five, "\n", 0, ""},
        // one field, empty lines, and lines that end in spaces
        {{c, "2"}, "a\n", "a\n", 0, ""},
        {{c, "1"}, "a\n", "\n", 0, ""},
        {{c, "-f", "NF-1"}, "a\n", "a\n", 0, ""},
        {{c, "2"}, "\n\n", "\n\n", 0, ""},
        {{c, "1"}, "a b\n\nc d\n", "b\n\nd\n", 0, ""},
        {{c, "1"}, "a b  \n", "b \n", 0, ""}, // b and the empty field after it
        {{c, "-f", "NF"}, "a b  \n", "a b\n", 0, ""},
        {{c, "2"}, "   a    b  c\n", "a c\n", 0, ""},
        {{c, "4"}, "a  b   c d\n", "a b c\n", 0, ""},
        {{c, "2"}, "   \n", "\n", 0, ""},
        // -s
        {{"-s", c, "1"}, "a b c\nnone\n", "b c\n", 0, ""},
        {{"-sd,", c, "2"}, "a,b,c\nnone\n,\n", "a,c\n\n", 0, ""},
        // -O, an empty one too
        {{"-O", ":", c, "2"}, "a b c d\n", "a:c:d\n", 0, ""},
        {{"-O", "::", c, "-f", "2-3"}, "a  b c d   e\n", "a::d::e\n", 0, ""},
        {{"-O", "", c, "1"}, "a b c\n", "bc\n", 0, ""},
        // -d: runs left as they stand, empty fields too, C between runs
        {{"-d,", c, "3"}, commas, "a,b,c,\n", 0, ""},
        {{"-d,", c, "-f", "1,NF"}, commas, "b,,c\n", 0, ""},
        {{"-d,", c, "1"}, ",x\n", "x\n", 0, ""},
        {{"-d,", c, "2"}, ",x\n", "\n", 0, ""},
        {{"-d,", "-O", "|", c, "3"}, commas, "a|b|c|\n", 0, ""},
        {{"-d", " ", c, "2"}, "a  b\n", "a b\n", 0, ""},
        {{"-d,", c, "2"}, "nosep\n", "nosep\n", 0, ""},
        // -w: a run of blanks within a run of fields is one space
        {{"-w", c, "2"}, "\t a \t b\tc\t\n", "a c \n", 0, ""},
        {{"-w", c, "1"}, "a\tb\t\tc\n", "b c\n", 0, ""},
        {{"-wO", ":", c, "1"}, "a \t b\tc\t\n", "b:c:\n", 0, ""},
        // -z, and last lines with no terminator
        {{"-z", c, "1"}, bytes("a b c\0d\ne f\0"), bytes("b c\0f\0"), 0, ""},
        {{c, "1"}, "a b\nc d", "b\nd", 0, ""},
        {{c, "1"}, "a b\n   ", "b\n", 0, ""},
        {{c, "-f", "NF"}, "x y  ", "x y", 0, ""},
        {{c, "9"}, "x", "x", 0, ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(trace(k));
        check(k);
    }
    // refused with no field named, after any other fault; and with a value
    const std::string none = "colpick: option --complement: no fields are named\n";
    const struct {
        std::vector<std::string> args;
        std::string out;
    } refusals[] = {
        {{c}, none},
        {{"-d,", c, "-s"}, none},
        {{c, "--"}, none},
        {{"--complement=1", "1"}, "colpick: option --complement: takes no value\n"},
        {{"--complement="}, "colpick: option --complement: takes no value\n"},
        {{c, "-x"}, usage},
        {{c, "-d", "ab"}, "colpick: option -d: the delimiter must be one byte\n"},
        {{c, "-f", "0"}, "colpick: option -f: list \"0\": fields are numbered from 1\n"},
        {{"-d,", "-w", c}, "colpick: options -d and -w cannot be used together\n"},
    };
    for (const auto &k : refusals) {
        SCOPED_TRACE(trace(Case{k.args, "", "", 0, ""}));
        Options o;
        o.stdin_path = "/";
        Result r = run(cmd(k.args), o);
        EXPECT_EQ(r.out, k.out);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "");
    }
    Options o;
    Result help = run(cmd({"--help"}), o);
    EXPECT_NE(help.out.find("\n      --complement "), std::string::npos) << help.out;
}

// Where cut agrees with colpick on --complement: cut --complement -d C -f
// LIST, with --output-delimiter and without, on lines that each hold C (cut
// writes a line with none whole), for lists of N, N-M, N- and -M in any
// order, overlapping or not.
TEST(Colpick, ComplementAgreesWithCut)
{
    std::mt19937 rng(20270102);
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    for (char sep : {',', ':', '\t'}) {
        const std::string d(1, sep);
        std::string every;
        for (int i = 0; i < 3000; i++) {
            for (int f = pick(2, 9); f > 0; f--)
                every += std::string(static_cast<std::size_t>(pick(0, 2)),
                                     static_cast<char>('a' + pick(0, 25))) +
                         (f > 1 ? d : "");
            every += '\n';
        }
        for (int round = 0; round < 12; round++) {
            std::string list;
            for (int n = pick(1, 4); n > 0; n--) {
                const int a = pick(1, 10), b = a + pick(0, 3);
                const std::string items[] = {std::to_string(a),
                                             std::to_string(a) + "-" + std::to_string(b),
                                             std::to_string(a) + "-", "-" + std::to_string(b)};
                list += (list.empty() ? "" : ",") + items[pick(0, 3)];
            }
            std::vector<std::string> theirs = {"/usr/bin/cut", "--complement", "-d", d, "-f", list},
                                     ours = {"--complement", "-d", d, "-f", list};
            if (round % 3 == 2) {
                theirs.push_back("--output-delimiter=<>");
                ours.insert(ours.end(), {"-O", "<>"});
            }
            Options o;
            o.input = every;
            Result cut = run(theirs, o), got = run(cmd(ours), o);
            EXPECT_EQ(cut.status, 0) << cut.err;
            EXPECT_EQ(got.status, 0) << got.out;
            EXPECT_TRUE(got.out == cut.out)
                << trace(Case{ours, "", "", 0, ""}) << ": " << parting(got.out, cut.out);
        }
    }
}

// --complement on lines far longer than a block, held whole as a list holds
// them, and on a line of many thousands of fields.
TEST(Colpick, ComplementOnLongLines)
{
    const std::size_t mib = std::size_t{1} << 20;
    const std::string big(3 * mib, 'x'), c = "--complement";
    std::string wide; // 150,000 fields, about 1 MiB
    for (int i = 1; i <= 150000; i++)
        wide += "w" + std::to_string(i) + (i < 150000 ? " " : "\n");
    const Case cases[] = {
        {{c, "1"}, "a " + big + " c\nd e\n", big + " c\ne\n", 0, ""},
        {{c, "2"}, "a " + big + " c\nd e\n", "a c\nd\n", 0, ""},
        {{c, "-f", "NF"}, big + "   \n", big + "\n", 0, ""},
        {{"-d,", c, "1"}, "a," + big + ",,c\n", big + ",,c\n", 0, ""},
        {{"-O", ":", c, "2"}, "a  " + big + "  b   c\n", "a:b:c\n", 0, ""},
        {{c, "0"}, "a " + big, "a " + big, 0, ""},
        {{c, "-f", "2-NF-1"}, wide, "w1 w150000\n", 0, ""},
        {{c, "-f", "3-", "1"}, wide, "w2\n", 0, ""},
    };
    for (const auto &k : cases) {
        SCOPED_TRACE(trace(k));
        check(k);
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

} // namespace
