// colpick --csv run as a process: cases worked by hand, its refusals, a
// quoted field left open, and the seams of its windows and blocks against
// the model. Python's csv module holds it to random tables (csv_oracle).
#include "colpick_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
TEST(Colpick, CsvWorkedCases)
{
    const Case cases[] = {
        {{"--csv", "2"}, "a,b,c\n", "b\n", 0, ""},
        {{"--csv", "3", "1"}, "\"x,1\",\"y\"\"z\",w\r\n", "w,\"x,1\"\r\n", 0, ""},
        {{"--csv", "2"}, "\"x,1\",\"y\"\"z\",w\r\n", "\"y\"\"z\"\r\n", 0, ""},
        // the CR before the newline is the terminator's, written as it stands
        {{"--csv", "1"}, "a,b\r\n", "a\r\n", 0, ""},
        {{"--csv", "2"}, "a,b\r\n", "b\r\n", 0, ""},
        {{"--csv", "1"}, "a\rb,c\n", "a\rb\n", 0, ""},
        {{"--csv", "2"}, "a,b\r", "b\r", 0, ""}, // no newline: the CR is the field's
        {{"--csv", "2"}, "a,\"b\nc\",d\n", "\"b\nc\"\n", 0, ""},
        {{"--csv", "3", "1"}, "a,\"b\r\nc\",d\ne,f,g\n", "d,a\ng,e\n", 0, ""},
        // lenient: a quote inside an unquoted field is a byte, and so is what
        // follows a closing quote up to the separator
        {{"--csv", "2", "1"}, "a\"b\"c,d\n", "d,a\"b\"c\n", 0, ""},
        {{"--csv", "2"}, "a\"b,c\"d\n", "c\"d\n", 0, ""},
        {{"--csv", "1"}, "\"a\"b\"c,d\n", "\"a\"b\"c\n", 0, ""},
        {{"--csv", "2"}, "\"a\"b\"c,d\n", "d\n", 0, ""},
        {{"--csv", "2"}, "\"ab\" x,y\n", "y\n", 0, ""},
        {{"--csv", "1"}, "\"\"\"a\",b\n", "\"\"\"a\"\n", 0, ""},
        {{"--csv", "2", "1"}, "\"\",\"\"\n", "\"\",\"\"\n", 0, ""},
        {{"--csv", "1"}, "\"a\"\" b\",c\n", "\"a\"\" b\"\n", 0, ""},
        // empty and missing fields
        {{"--csv", "2", "3"}, ",,\n", ",\n", 0, ""},
        {{"--csv", "1", "5", "2"}, "a,b\n", "a,,b\n", 0, ""},
        {{"--csv", "1"}, "\n", "\n", 0, ""},
        {{"--csv", "1"}, "", "", 0, ""},
        {{"--csv", "2"}, "a,b\nc,d", "b\nd", 0, ""},
        // ranges, NF, as the bytes stand where the separator joins
        {{"--csv", "-f", "2-3"}, "a,\"b,c\",d,e\n", "\"b,c\",d\n", 0, ""},
        {{"--csv", "-f", "3-"}, "a,b,\"c\nd\",e\r\n", "\"c\nd\",e\r\n", 0, ""},
        {{"--csv", "-f", "-2"}, "\"a,b\",c,d\n", "\"a,b\",c\n", 0, ""},
        {{"--csv", "-f", "NF"}, "a,\"b,c\"\n", "\"b,c\"\n", 0, ""},
        {{"--csv", "-f", "NF-1"}, "a,\"b,c\"\n", "a\n", 0, ""},
        {{"--csv", "-f", "NF-1-NF"}, "a,\"b,c\",d\r\n", "\"b,c\",d\r\n", 0, ""},
        {{"--csv", "-f", "4-"}, "a,b\n", "\n", 0, ""},
        // -O: a range field by field
        {{"--csv", "-O", "|", "-f", "1-3"}, "a,\"b,c\",d\n", "a|\"b,c\"|d\n", 0, ""},
        {{"--csv", "-O", "::", "3", "1"}, "a,\"b,c\",d\n", "d::a\n", 0, ""},
        {{"--csv", "--complement", "2"}, "a,\"b,c\",d\n", "a,d\n", 0, ""},
        {{"--csv", "--complement", "-f", "1,NF"}, "a,\"b\n\",c,d\n", "\"b\n\",c\n", 0, ""},
        {{"--csv", "-O", "|", "--complement", "2"}, "a,\"b,c\",d,e\n", "a|d|e\n", 0, ""},
        // -s: no separator outside quotes
        {{"--csv", "-s", "1"}, "\"a,b\"\nc,d\n\n", "c\n", 0, ""},
        // -d
        {{"--csv", "-d", ";", "2", "1"}, "a;\"b;c\";d\n", "\"b;c\";a\n", 0, ""},
        {{"--csv", "-d", ";", "2"}, "a,b;c\n", "c\n", 0, ""},
        {{"--csv", "-d", "\\t", "2", "1"}, "a\t\"b\tc\"\n", "\"b\tc\"\ta\n", 0, ""},
        {{"-d", ";", "--csv", "-f", "2-"}, "a;\"b\n\";c\n", "\"b\n\";c\n", 0, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(trace(c));
        check(c);
    }
}

TEST(Colpick, CsvRefusals)
{
    const Case cases[] = {
        {{"--csv", "-w", "1"},
         "a\n",
         "colpick: options --csv and -w cannot be used together\n",
         2,
         ""},
        {{"-w", "--csv", "1"},
         "a\n",
         "colpick: options --csv and -w cannot be used together\n",
         2,
         ""},
        {{"--csv", "-z", "1"},
         "a\n",
         "colpick: options --csv and -z cannot be used together\n",
         2,
         ""},
        {{"-z", "1", "--csv"},
         "a\n",
         "colpick: options --csv and -z cannot be used together\n",
         2,
         ""},
        {{"--csv", "-d", "\"", "1"},
         "a\n",
         "colpick: option -d: the quote cannot separate fields under --csv\n",
         2,
         ""},
        {{"--delimiter=\"", "--csv", "1"},
         "a\n",
         "colpick: option --delimiter: the quote cannot separate fields under --csv\n",
         2,
         ""},
        {{"-d\"", "--csv", "1"},
         "a\n",
         "colpick: option -d: the quote cannot separate fields under --csv\n",
         2,
         ""},
        {{"--csv=1"}, "a\n", "colpick: option --csv: takes no value\n", 2, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(trace(c));
        check(c);
    }
}

// A quoted field open at the end of the input: every record before it is
// written, and the line it starts on named; in the block, after a buffer's
// worth of records, and in a record held whole.
TEST(Colpick, CsvOpenQuote)
{
    const std::string open = " a quoted field is open at the end of the input\n";
    std::string many, firsts;
    int lines = 0;
    while (many.size() < (std::size_t{256} << 10) + 100) {
        many += "r" + std::to_string(lines) + ",\"x\ny\"\n";
        firsts += "r" + std::to_string(lines) + "\n";
        lines += 2;
    }
    const std::string held(300000, 'h');
    const Case cases[] = {
        {{"--csv", "1"}, "a\nb\n\"c\nd\ne", "a\nb\n", 1, "colpick: line 3:" + open},
        {{"--csv", "1"}, "\"", "", 1, "colpick: line 1:" + open},
        {{"--csv", "2"}, "a,\"b\"\"\n", "", 1, "colpick: line 1:" + open},
        {{"--csv", "2"}, "x,y\na,b\"c\n,\"d\n", "y\nb\"c\n", 1, "colpick: line 3:" + open},
        {{"--csv", "1"},
         many + "last,\"q\n",
         firsts,
         1,
         "colpick: line " + std::to_string(lines + 1) + ":" + open},
        {{"--csv", "1"}, "a\nb\n\"" + held + "\n" + held, "a\nb\n", 1, "colpick: line 3:" + open},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(trace(c));
        check(c);
    }
}

// A record held whole runs under the data limit colpick(1) gives for a
// line that holds size bytes, 1 MiB and twice size: the cuts of the record
// are indexed in no more memory than they take, where an index of a cut
// for each byte held took four times the record.
TEST(Colpick, CsvHeldUnderTheDataLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's runtime needs more data than the limits allow";
#endif
    if (emulated())
        GTEST_SKIP() << "the emulator's own memory counts against the limit";
    const std::size_t size = std::size_t{8} << 20;
    Options o;
    o.data_limit = (std::size_t{1} << 20) + 2 * size + (std::size_t{256} << 10);
    o.input = "a,\"" + std::string(size, 'x') + "\",c\nd,e,f\n";
    Result r = run(cmd({"--csv", "3", "1"}), o);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.out == "c,a\nf,d\n") << r.out.size();
}

// The model's rules for --csv with a comma.
Rules csvrules()
{
    Rules csv;
    csv.args = {"--csv"};
    csv.seps = ",";
    csv.each = true;
    csv.join = ",";
    csv.csv = true;
    return csv;
}

// Records against the model at the seams: a quoted newline at each offset
// of a window, a doubled quote and a quote taken as a byte across a
// window's end, and quoted fields of 128 KiB -2..+2, at the start of the
// input and across the end of its first full block.
TEST(Colpick, CsvSeams)
{
    Rules csv = csvrules();
    std::vector<std::string> inputs;
    std::string nl;
    for (int k = 0; k < 64; k++)
        nl += "\"" + std::string(static_cast<std::size_t>(k), 'a') + "\n" +
              std::string(static_cast<std::size_t>(70 - k), 'b') + "\",c" + (k % 2 ? "\r\n" : "\n");
    inputs.push_back(nl);
    std::string cross;
    for (int k = 56; k < 72; k++) {
        const std::string pad(static_cast<std::size_t>(k), 'p');
        cross += pad + ",\"" + "q\"\"r,\"," + pad + "x\"\"y,z\n";
        cross += "\"" + pad + "\"\"\",\"\n\"\n";
        cross += pad + "a\"\"b\"c,d\n";
    }
    inputs.push_back(cross);
    for (std::size_t before : {std::size_t{0}, (std::size_t{256} << 10) - 70000}) {
        for (int d = -2; d <= 2; d++) {
            std::string in;
            while (in.size() < before)
                in += "l,\"m\"\n";
            std::string field;
            while (field.size() < (std::size_t{128} << 10) + static_cast<std::size_t>(d + 2) - 4)
                field += field.size() % 97 == 0 ? "\n" : field.size() % 89 == 0 ? "\"\"" : ",";
            field.resize((std::size_t{128} << 10) + static_cast<std::size_t>(d + 2) - 4);
            inputs.push_back(in + "a,\"" + field + "\",z\r\nb,c\n");
        }
    }
    Rules joined = csv;
    joined.args = {"--csv", "-O", "|"};
    joined.join = "|";
    const std::vector<std::vector<std::string>> picks = {{"1"},        {"2", "1"},   {"3", "1"},
                                                         {"-f", "2-"}, {"-f", "NF"}, {"-f", "1-2"}};
    for (const auto &in : inputs)
        for (const auto &p : picks)
            for (const Rules *r : {&csv, &joined}) {
                SCOPED_TRACE("input of " + std::to_string(in.size()) + " bytes, picks " + p.back() +
                             ", " + trace(*r));
                Options o;
                o.input = in;
                holds_picks(*r, p, in, o);
            }
}

// Under --csv a short input needs no more memory than under -d: the index
// of a record's cuts is no larger than the record, at the end of the input
// and where a record's output outgrows the room at hand.
TEST(Colpick, CsvSmallUnderTheDataLimit)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's runtime needs more data than the limits allow";
#endif
    if (emulated())
        GTEST_SKIP() << "the emulator's own memory counts against the limit";
    // the least data limit, in steps of 16 KiB, under which -d , takes a short input
    std::size_t limit = std::size_t{4} << 20;
    for (;; limit -= std::size_t{16} << 10) {
        Options o;
        o.data_limit = limit - (std::size_t{16} << 10);
        o.input = "a,b";
        if (run(cmd({"-d", ",", "-f", "2-"}), o).status != 0)
            break;
    }
    std::vector<std::string> many = {"-O", std::string(256, 'X')};
    for (int i = 0; i < 100; i++)
        many.push_back("1");
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"-f", "2-"}, "a,b"},
        {{"2", "1"}, "a,b\nc,d"},
        {many, std::string(3000, 'a') + ",b\n"},
    };
    for (const auto &[args, in] : cases) {
        Options o;
        o.data_limit = limit + (std::size_t{16} << 10);
        o.input = in;
        std::vector<std::string> csv = args, each = args;
        csv.insert(csv.begin(), "--csv");
        each.insert(each.begin(), {"-d", ","});
        const Result want = run(cmd(each), o), got = run(cmd(csv), o);
        SCOPED_TRACE(args.back() + " on " + std::to_string(in.size()) + " bytes");
        EXPECT_EQ(want.status, 0);
        EXPECT_EQ(got.err, "");
        EXPECT_EQ(got.status, 0);
        EXPECT_TRUE(got.out == want.out) << got.out.size();
    }
}

// A list of numbers alone takes each record's cuts from the 128 bits of
// masks from its start, and up to 64 of them: records that end or hold
// their cuts at 64 and 128 bytes, -2..+2, starting at every offset of a
// window, and picks up to the 64th cut, -1..+1.
TEST(Colpick, CsvRecordsAtTheCutBounds)
{
    Rules csv = csvrules();
    Rules only = csv;
    only.args = {"--csv", "-s"};
    only.only = true;
    // records of len bytes: fields of one letter from the start, fields
    // ending at the bound, a quoted field across it, and commas alone
    const auto shapes = [](std::size_t len) {
        std::string front, back(len, 'x'), quoted(len, 'q'), commas(len, ',');
        for (std::size_t k = 0; k < len; k++)
            front += k % 2 ? ',' : 'a';
        for (std::size_t k : {std::size_t{1}, std::size_t{2}, std::size_t{4}})
            back[len - k] = ',';
        back[62 % len] = back[63 % len] = ',';
        quoted[0] = '"';
        quoted[len / 2] = ',';
        quoted[len - 3] = '"';
        quoted[len - 2] = ',';
        return std::vector<std::string>{front, back, quoted, commas, std::string(len, 'n')};
    };
    std::string in;
    for (std::size_t len : {61, 62, 63, 64, 65, 66, 125, 126, 127, 128, 129, 130})
        for (const std::string &r : shapes(len))
            for (std::size_t at = 0; at < 64; at++) {
                // a record of its own first, so that this one starts at offset at of a window
                in += std::string((at + 127 - in.size() % 64) % 64, 'p') + "\n";
                in += r + (at % 2 ? "\r\n" : "\n") + ",t,u\n"; // with cuts just past it
            }
    in += "1,2,3"; // and one that ends the input
    const std::vector<std::vector<std::string>> picks = {
        {"1"}, {"2", "1"}, {"3", "1"}, {"4", "2"}, {"63"}, {"64", "1"}, {"65"}, {"0", "33"}};
    for (const auto &p : picks)
        for (const Rules *r : {&csv, &only}) {
            SCOPED_TRACE("picks " + p.front() + ", " + trace(*r));
            Options o;
            o.input = in;
            holds_picks(*r, p, in, o);
        }
}
} // namespace
