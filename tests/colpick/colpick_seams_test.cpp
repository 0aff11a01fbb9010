// colpick run as a process at the seams of its engines and buffers: where
// lines meet a window, the index of a stretch and the output buffer's end.
#include "colpick_run.h"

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

// Seven shards, an input each, so that CTest runs them side by side.
class WindowEngineSeams : public testing::TestWithParam<std::size_t>
{
};

// Where short lines share a window's masks, and where the way a line is
// taken may change: windows of more newlines than lines of a few bytes each
// fill, fields that start or end just before or just past 64 and 128 bytes
// into a line, blocks whose lines put the fields asked for first near their
// start and then past it, back and forth, and a line that ends exactly
// where a read block (256 KiB) ends, or a byte either side of it; and fields
// up to 16 asked for, or 17, on lines that have them or end before them, by
// field masks, by each request's field picked afresh, and by the locator.
TEST_P(WindowEngineSeams, SeamsOfTheWindowEngine)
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
    ASSERT_EQ(inputs.size(), 7u);
    agree({inputs[GetParam()]},
          {{1}, {3}, {2, 1}, {3, 1}, {1, 3, 2}, {9, 1}, {4, 0, 2}, {16, 1}, {17, 2}, {0, 16, 0}});
}

INSTANTIATE_TEST_SUITE_P(Colpick, WindowEngineSeams,
                         testing::Range(std::size_t{0}, std::size_t{7}));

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

// A file of the test's own that holds an input, for colpick to read.
struct InputFile {
    const std::string path;

    explicit InputFile(const std::string &tag)
        : path(testing::TempDir() + "colpick_seam_input." + std::to_string(getpid()) + "." + tag)
    {
    }
    InputFile(const InputFile &) = delete;
    InputFile &operator=(const InputFile &) = delete;
    ~InputFile()
    {
        std::remove(path.c_str());
    }

    void hold(const std::string &in) const
    {
        std::FILE *f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(in.data(), 1, in.size(), f);
        std::fclose(f);
    }
};

// Where a line's output meets the end of the output buffer, as first found:
// a crash, and wrong bytes from the second line on.
TEST(Colpick, SeamsOfTheOutputBufferAsFirstFound)
{
    const InputFile file("first");
    std::string cycle;
    for (int i = 0; i < 131100; i++)
        cycle += static_cast<char>('a' + i * 7 % 26);
    for (const std::string &second : {std::string(200000, 'b'), cycle}) {
        const std::string in = std::string(131071, 'a') + "\n" + second + "\n";
        file.hold(in);
        Options o;
        o.stdin_path = file.path;
        Result r = run(cmd({"1", "1", "0"}), o);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == model({1, 1, 0}, in)) << second.size() << " bytes after";
    }
}

// Five shards, by the first line's output: the buffer's size less 2 to more
// 2 bytes, so that CTest runs them side by side.
class OutputBufferSeams : public testing::TestWithParam<int>
{
};

// Where a line's output meets the end of the output buffer (256 KiB): a
// first line whose output, newline counted, comes to the buffer's size less
// two to more two bytes, by requests that write a field twice, taken by the
// line engine, and by the stream engine where a long field that is not
// asked for follows. After it, lines that reach each engine: short ones,
// lines of one to four windows, and one longer than a block. The input
// comes from a regular file, in whole blocks, and in reads of an odd size.
TEST_P(OutputBufferSeams, SeamsOfTheOutputBuffer)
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
    const InputFile file(std::to_string(GetParam() + 2));
    const long long out = size + GetParam(); // the first line's output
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
    shapes.push_back(
        {{2, 1, 1},
         std::string(std::size_t(out - 3 - b) / 2, 'x') + " " + std::string(std::size_t(b), 'y')});
    for (const auto &shape : shapes)
        for (const std::string &more : {std::string(), tail})
            for (const std::string &after : afters)
                for (std::size_t k : {0, 3, 5}) { // the default, each comma, -z
                    const Rules &rule = rules()[k];
                    const std::string in = translated(shape.line + more + "\n" + after, rule);
                    ASSERT_EQ(model(shape.want, in, rule).find(rule.term), std::size_t(out - 1));
                    file.hold(in);
                    for (const char *max : {"", "4093"}) {
                        SCOPED_TRACE("output " + std::to_string(out) + " bytes, " +
                                     std::to_string(shape.want.size()) + " requests, " +
                                     (more.empty() ? "line" : "stream") + " engine, then " +
                                     std::to_string(after.find('\n') + 1) +
                                     "-byte line, reads of at most [" + max + "], " + trace(rule));
                        Options o;
                        o.stdin_path = file.path;
                        o.env = {std::string("LD_PRELOAD=") + READSHIM_LIB,
                                 std::string("READ_MAX=") + max,
                                 "ASAN_OPTIONS=verify_asan_link_order=0"};
                        if (*max == 0)
                            o.env = {};
                        holds(rule, shape.want, in, o);
                    }
                }
}

INSTANTIATE_TEST_SUITE_P(Colpick, OutputBufferSeams, testing::Range(-2, 3));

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

} // namespace
