// colpick -H run as a process: names in lists of -f worked by hand under
// each rule, the refusals and failures they bring, and names against the
// numbers they stand for on random tables, the numbers held to the model.
#include "colpick_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{
std::string missing(const std::string &option, const std::string &name)
{
    return "colpick: " + option + ": no field named \"" + name + "\" in the header line\n";
}

TEST(Colpick, HeaderCases)
{
    const std::string t = "name age city\nbob 3 paris\nann 5 rome\n";
    const Case cases[] = {
        // the header line is line 1, selected as every line is
        {{"-H", "-f", "city,name"}, t, "city name\nparis bob\nrome ann\n", 0, ""},
        {{"-f", "city", "-H"}, t, "city\nparis\nrome\n", 0, ""},
        {{"--header", "--fields=age"}, t, "age\n3\n5\n", 0, ""},
        {{"-Hf", "age,age"}, t, "age age\n3 3\n5 5\n", 0, ""},
        // numbers as ever, beside names and alone
        {{"-H", "-f", "3,name"}, t, "city name\nparis bob\nrome ann\n", 0, ""},
        {{"-H", "2"}, t, "age\n3\n5\n", 0, ""},
        {{"-H", "1", "city"}, "a city\nb c\n", usage, 2, ""},
        // ranges of names, and names with numbers and NF
        {{"-H", "-f", "age-city"}, t, "age city\n3 paris\n5 rome\n", 0, ""},
        {{"-H", "-f", "age-"}, t, "age city\n3 paris\n5 rome\n", 0, ""},
        {{"-H", "-f", "-age"}, t, "name age\nbob 3\nann 5\n", 0, ""},
        {{"-H", "-f", "age-NF"}, t, "age city\n3 paris\n5 rome\n", 0, ""},
        {{"-H", "-f", "1-age"}, t, "name age\nbob 3\nann 5\n", 0, ""},
        {{"-H", "-f", "name-NF-1"}, t, "name age\nbob 3\nann 5\n", 0, ""},
        {{"-H", "-f", "NF-city"}, t, "city\nparis\nrome\n", 0, ""},
        {{"-H", "-f", "NF-1,name"}, t, "age name\n3 bob\n5 ann\n", 0, ""},
        // names in the header line's order, whichever way round: a range
        // that goes down selects nothing, as 3-NF does on two fields
        {{"-H", "-f", "city-age,name"}, t, "name\nbob\nann\n", 0, ""},
        // the first field of a name takes it
        {{"-H", "-f", "a"}, "a b a\n1 2 3\n", "a\n1\n", 0, ""},
        {{"-H", "-d,", "-f", "x,y"}, "x,x,y,y\n1,2,3,4\n", "x,y\n1,3\n", 0, ""},
        // backslashes: digits, NF, comma, dash and backslash in a name
        {{"-H", "-f", "\\2024"}, "1999 2024\na b\n", "2024\nb\n", 0, ""},
        {{"-H", "-f", "2024"}, "1999 2024\na b\n", "\n\n", 0, ""},
        {{"-H", "-f", "\\NF,NF"}, "NF x\na b\n", "NF x\na b\n", 0, ""},
        {{"-H", "-d;", "-f", "a\\,b"}, "c;a,b\n1;2\n", "a,b\n2\n", 0, ""},
        {{"-H", "-f", "a\\-b,c"}, "c a-b\n1 2\n", "a-b c\n2 1\n", 0, ""},
        {{"-H", "-f", "a\\-b-c"}, "a-b x c\n1 2 3\n", "a-b x c\n1 2 3\n", 0, ""},
        {{"-H", "-f", "a\\\\b"}, "x a\\b\n1 2\n", "a\\b\n2\n", 0, ""},
        {{"-H", "-f", "\\a\\b"}, "ab x\n1 2\n", "ab\n1\n", 0, ""},
        // names that start with digits or NF, but are not numbers or NF
        {{"-H", "-f", "2x,NFa"}, "NFa 2x\n1 2\n", "2x NFa\n2 1\n", 0, ""},
        // -w, -d and -z: the header line split as every line is
        {{"-H", "-w", "-f", "b"}, "  a \t b\n1\t2\n", "b\n2\n", 0, ""},
        {{"-H", "-f", "b"}, "  a \t b\n1 \t 2\n", "b\n2\n", 0, ""},
        {{"-H", "-d", ",", "-f", "c,a"}, "a,,c\n1,2,3\n", "c,a\n3,1\n", 0, ""},
        {{"-H", "-d", "\\t", "-f", "b c"}, "a\tb c\n1\t2\n", "b c\n2\n", 0, ""},
        {{"-H", "-z", "-f", "b"},
         std::string("a b\0"
                     "1 2\0",
                     8),
         std::string("b\0"
                     "2\0",
                     4),
         0,
         ""},
        {{"-H", "-z", "-f", "b\nc"},
         std::string("a b\nc\0"
                     "1 2\0",
                     10),
         std::string("b\nc\0"
                     "2\0",
                     6),
         0,
         ""},
        // no terminator: the header line is the whole input
        {{"-H", "-f", "b"}, "a b", "b", 0, ""},
        // --complement and -s with names
        {{"-H", "--complement", "-f", "age"}, t, "name city\nbob paris\nann rome\n", 0, ""},
        {{"-H", "--complement", "-f", "age-"}, t, "name\nbob\nann\n", 0, ""},
        {{"-H", "-s", "-d,", "-f", "b"}, "a,b\nx\n1,2\n", "b\n2\n", 0, ""},
        {{"-H", "-s", "-d,", "-f", "a"}, "a\nx,y\n", "x\n", 0, ""},
        // -O
        {{"-H", "-O", "|", "-f", "city,name"}, t, "city|name\nparis|bob\nrome|ann\n", 0, ""},
        // a name no field is: nothing written, one line saying which
        {{"-H", "-f", "zip"}, t, "", 1, missing("-f", "zip")},
        {{"-H", "--fields", "name,zip"}, t, "", 1, missing("--fields", "zip")},
        {{"-H", "-f", "name-zip"}, t, "", 1, missing("-f", "zip")},
        {{"-H", "-f", "a\\,b"}, "a b\n", "", 1, missing("-f", "a,b")},
        {{"-H", "-f", "Name"}, t, "", 1, missing("-f", "Name")},
        {{"-H", "-f", "b"}, "a\tb\n", "", 1, missing("-f", "b")},
        {{"-H", "-d,", "-f", "a"}, "a\n", "a\n", 0, ""},
        {{"-H", "-d,", "-f", "a b"}, "a,b\n", "", 1, missing("-f", "a b")},
        {{"-H", "-f", "x"}, "\n1\n", "", 1, missing("-f", "x")},
        // an empty input has no header line, and nothing to name
        {{"-H", "-f", "x"}, "", "", 0, ""},
        {{"-H", "--csv", "-f", "x"}, "", "", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c));
        check(c);
    }
}

TEST(Colpick, HeaderCsvCases)
{
    const Case cases[] = {
        {{"-H", "--csv", "-f", "c,a"}, "a,b,c\n1,2,3\n", "c,a\n3,1\n", 0, ""},
        // a quoted name without its quotes, "" as one quote
        {{"-H", "--csv", "-f", "b\"c"}, "a,\"b\"\"c\",d\n1,2,3\n", "\"b\"\"c\"\n2\n", 0, ""},
        {{"-H", "--csv", "-f", "x\\,y"}, "\"x,y\",z\n1,2\n", "\"x,y\"\n1\n", 0, ""},
        {{"-H", "--csv", "-f", "z"}, "\"x\ny\",z\n1,2\n", "z\n2\n", 0, ""},
        {{"-H", "--csv", "-f", "x\ny"}, "\"x\ny\",z\n1,2\n", "\"x\ny\"\n1\n", 0, ""},
        {{"-H", "--csv", "-f", "b\"q"}, "a,b\"q\n1,2\n", "b\"q\n2\n", 0, ""},
        {{"-H", "--csv", "-f", "ab"}, "\"a\"b,c\n1,2\n", "\"a\"b\n1\n", 0, ""},
        // the CR before the newline is the terminator's, not the name's
        {{"-H", "--csv", "-f", "b"}, "a,b\r\n1,2\r\n", "b\r\n2\r\n", 0, ""},
        {{"-H", "--csv", "-f", "b\r"}, "a,\"b\r\"\n1,2\n", "\"b\r\"\n2\n", 0, ""},
        {{"-H", "--csv", "-f", "b-"}, "a,b,c\n1,2,3\n", "b,c\n2,3\n", 0, ""},
        {{"-H", "--csv", "-d;", "-f", "b"}, "a;\"b\";c\n1;2;3\n", "\"b\"\n2\n", 0, ""},
        {{"-H", "--csv", "--complement", "-f", "b"}, "a,b,c\n1,\"2,2\",3\n", "a,c\n1,3\n", 0, ""},
        {{"-H", "--csv", "-f", "a"}, "\"a\"\"\"\n", "", 1, missing("-f", "a")},
        {{"-H", "--csv", "-f", "a\""}, "\"a\"\"\"\n1\n", "\"a\"\"\"\n1\n", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c));
        check(c);
    }
}

// Without -H a name is refused as it was; with it, items that are neither.
TEST(Colpick, HeaderRefusals)
{
    auto bad = [](const std::string &opt, const std::string &list, const std::string &item) {
        return "colpick: option " + opt + ": list \"" + list + "\": \"" + item +
               "\" is not a field, a range or NF\n";
    };
    const Case cases[] = {
        {{"-f", "city"}, "city\n", bad("-f", "city", "city"), 2, ""},
        {{"-f", "1,a\\,b"}, "a\n", bad("-f", "1,a\\,b", "a\\"), 2, ""},
        {{"-f", "\\2"}, "a\n", bad("-f", "\\2", "\\2"), 2, ""},
        {{"--", "-H", "-f", "a"}, "a\n", usage, 2, ""},
        {{"-H", "-f", "a-b-c"}, "a\n", bad("-f", "a-b-c", "a-b-c"), 2, ""},
        {{"-H", "-f", "a\\"}, "a\n", bad("-f", "a\\", "a\\"), 2, ""},
        {{"-H", "-f", "a--"}, "a\n", bad("-f", "a--", "a--"), 2, ""},
        {{"-H", "-f", "NF-2x"}, "a\n", bad("-f", "NF-2x", "NF-2x"), 2, ""},
        {{"-H", "-f", "a,"}, "a\n", "colpick: option -f: list \"a,\": an item is empty\n", 2, ""},
        {{"-H", "-f", "0-a"},
         "a\n",
         "colpick: option -f: list \"0-a\": fields are numbered from 1\n",
         2,
         ""},
        {{"--header=1", "1"}, "a\n", "colpick: option --header: takes no value\n", 2, ""},
        {{"-d", "H", "-f", "a"}, "a\n", bad("-f", "a", "a"), 2, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c));
        check(c);
    }
}
// Random tables whose first lines repeat names, and lists by those names,
// under every rule, with and without --complement: each writes what the
// model does for the same lists by the numbers of the first fields of the
// names, which the test works out from the names it wrote.
TEST(Colpick, HeaderNamesAgreeWithNumbers)
{
    std::mt19937 rng(20270102);
    const std::vector<std::string> pool = {"id",  "2024", "NF", "NF-1",
                                           "a-b", "x\\y", "7x", "\xc3\xa9"};
    auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
    // a name as a list writes it: a backslash before each dash and
    // backslash, and before one that reads as a number or NF; or before
    // every byte
    auto written = [&](const std::string &name) {
        std::string w;
        const bool all = rng() % 4 == 0;
        const bool digits = name.find_first_not_of("0123456789") == std::string::npos;
        for (std::size_t i = 0; i < name.size(); i++)
            w += std::string(all || name[i] == '-' || name[i] == '\\' ||
                                     (i == 0 && (digits || name == "NF"))
                                 ? "\\"
                                 : "") +
                 name[i];
        return w;
    };
    const char *const words[] = {"p", "qq", "r s", "  ", "", "tt  u"};
    const char *const forms[] = {"{a}", "{a}-{b}", "{a}-", "-{a}", "{a}-NF", "NF-1-{a}", "{a},2"};
    for (int round = 0; round < 40; round++) {
        std::vector<std::string> header;
        for (std::size_t i = 1 + pick(8); i > 0; i--)
            header.push_back(pool[pick(pool.size())]);
        std::string text;
        for (const std::string &h : header)
            text += (text.empty() ? "" : " ") + h;
        text += "\n";
        for (std::size_t i = pick(30); i > 0; i--) {
            for (std::size_t j = pick(10); j > 0; j--)
                text += std::string(words[pick(std::size(words))]) + " ";
            text += "\n";
        }
        std::string names, numbers;
        for (std::size_t i = 1 + pick(4); i > 0; i--) {
            std::string n = forms[pick(std::size(forms))], m = n;
            for (const char *end : {"{a}", "{b}"}) {
                const std::size_t at = n.find(end);
                if (at == std::string::npos)
                    continue;
                const std::string &name = header[pick(header.size())];
                const auto first = std::find(header.begin(), header.end(), name) - header.begin();
                n.replace(at, 3, written(name));
                m.replace(m.find(end), 3, std::to_string(first + 1));
            }
            names += (names.empty() ? "" : ",") + n;
            numbers += (numbers.empty() ? "" : ",") + m;
        }
        for (const Rules &each : rules()) {
            for (const Rules &r : {each, complemented(each)}) {
                const std::string in = translated(text, r);
                std::vector<std::string> args = r.args;
                args.insert(args.end(), {"-H", "-f", names});
                SCOPED_TRACE(trace(r) + " -f " + names + " as -f " + numbers + " on [" +
                             in.substr(0, 80) + "]");
                Options o;
                o.input = in;
                const Result got = run(cmd(args), o);
                EXPECT_EQ(got.out, model(requests({"-f", numbers}), in, r));
                EXPECT_EQ(got.status, 0);
                EXPECT_EQ(got.err, "");
            }
        }
    }
}

// The header line is read whole before any line is written: one that the
// block grows to hold, and one longer than the largest block.
TEST(Colpick, HeaderLineLengths)
{
    const std::string wide(200000, 'w'), wider(300000, 'w');
    const Case cases[] = {
        {{"-H", "-f", "b,a"}, wide + " b a\n1 2 3\n", "b a\n2 3\n", 0, ""},
        {{"-H", "--csv", "-f", "b"}, "\"" + wide + "\",b\n1,2\n", "b\n2\n", 0, ""},
        {{"-H", "-f", "1"}, wider + "\n1\n", wider + "\n1\n", 0, ""},
        {{"-H", "-f", "b"},
         wider + " b\n1 2\n",
         "",
         1,
         "colpick: line 1: the header line does not fit in 256 KiB\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(trace(c));
        check(c);
    }
}
} // namespace
