// colpick run as a process on random input, against the model: numbers and
// lists of -f under every rule, on lines of every length.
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

// More than a block of lines of random words and separators, each as long
// as length draws, for the rule to translate.
template <class Length> std::string wordlines(std::mt19937 &rng, Length length)
{
    static const std::vector<std::string> words = {
        " ", " ", "  ", "\t", ",", "a", "bc", "def", "0123456789", "\xff", "\r", bytes("\0")};
    std::string in;
    while (in.size() < 400000) {
        const std::size_t len = length();
        std::string line;
        while (line.size() < len)
            line += words[std::uniform_int_distribution<std::size_t>(0, words.size() - 1)(rng)];
        in += line + "\n";
    }
    return in;
}

// colpick asked for the numbers want on the lines of text under the rule of
// the round, through a process, against the model.
void holdsnumbers(int round, const std::vector<long long> &want, const std::string &text)
{
    const Rules &rule = rules()[static_cast<std::size_t>(round) % rules().size()];
    std::vector<std::string> args = args_of(want);
    args.insert(args.begin(), rule.args.begin(), rule.args.end());
    Options o;
    o.input = translated(text, rule);
    Result r = run(cmd(args), o);
    std::string trace = "round " + std::to_string(round) + ", args";
    for (const auto &a : args)
        trace += " " + a;
    ASSERT_EQ(r.status, 0) << trace;
    ASSERT_EQ(r.err, "") << trace;
    ASSERT_TRUE(r.out == model(want, o.input, rule)) << trace;
}

// Three fields or more asked for in order, some past field 64, on lines of
// random words and separators, most of 40 to 250 bytes and now and then a
// short one: lines that hold their wanted fields in their first windows,
// and lines that do not, as the bounds engine takes them and leaves them,
// under every rule.
TEST_P(RandomInput, FieldsInOrderOnLongerLines)
{
    std::mt19937 rng(20270103 + GetParam());
    auto pick = [&](std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 30; round++) {
        const std::string in =
            wordlines(rng, [&] { return pick(0, 9) == 0 ? pick(0, 20) : pick(40, 250); });
        // now and then fields far on, and field 64, the last the bounds
        // engine takes, or 65
        std::vector<long long> want;
        if (round % 10 == 5 || round % 10 == 6)
            want = {1, 33, 59 + round % 10};
        for (auto n = want.empty() ? pick(3, 8) : 0; n > 0; n--)
            want.push_back((want.empty() ? 0 : want.back()) +
                           static_cast<long long>(round % 10 == 0 ? pick(1, 12) : pick(1, 4)));
        holdsnumbers(round, want, in);
        if (HasFatalFailure())
            return;
    }
}

// Two fields, in order or in reverse, the later of them the 10th to the
// 30th, on lines of random words and separators of 80 to 250 bytes, and
// now and then a short one: lines that end it in their first, second or
// third window, and lines that lack it, as the bounds engine's pairs take
// them and leave them, under every rule.
TEST_P(RandomInput, TwoFieldsOnLongerLines)
{
    std::mt19937 rng(20270109 + GetParam());
    auto pick = [&](std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 30; round++) {
        const std::string in =
            wordlines(rng, [&] { return pick(0, 19) == 0 ? pick(0, 20) : pick(80, 250); });
        const auto later = static_cast<long long>(pick(10, 30)),
                   other = static_cast<long long>(pick(1, static_cast<std::size_t>(later - 1)));
        holdsnumbers(round,
                     round % 2 == 0 ? std::vector<long long>{later, other}
                                    : std::vector<long long>{other, later},
                     in);
        if (HasFatalFailure())
            return;
    }
}

// Field 1 of lines of random words and separators, most of 40 to 250
// bytes, some of them starting with a run of one byte or of blanks 50 to 80
// long: first fields that end in their line's first window, and ones that
// do not, under every rule.
TEST_P(RandomInput, FirstFieldOnLongerLines)
{
    std::mt19937 rng(20270107 + GetParam());
    auto pick = [&](std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 20; round++) {
        const std::string words =
            wordlines(rng, [&] { return pick(0, 9) == 0 ? pick(0, 20) : pick(40, 250); });
        std::string in;
        for (std::size_t at = 0, nl; (nl = words.find('\n', at)) != std::string::npos;
             at = nl + 1) {
            if (pick(0, 3) == 0)
                in += std::string(pick(50, 80), pick(0, 1) == 0 ? 'x' : ' ');
            in += words.substr(at, nl + 1 - at);
        }
        holdsnumbers(round, {1}, in);
        if (HasFatalFailure())
            return;
    }
}

// Two fields asked for the later first, as 2 1, on short lines of random
// words and separators, under every rule: lines the window engine swaps
// the fields of a window's lines at once, lines of one field or none among
// them, which it writes one by one, and fields past the sixteenth, which it
// leaves to the line engine's ways.
TEST_P(RandomInput, TwoFieldsInReverseOnShortLines)
{
    std::mt19937 rng(20270105 + GetParam());
    auto pick = [&](std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 30; round++) {
        const std::string in =
            wordlines(rng, [&] { return pick(0, 9) == 0 ? pick(0, 70) : pick(2, 24); });
        const auto first = static_cast<long long>(pick(1, round % 5 == 0 ? 16 : 4));
        holdsnumbers(round, {first + static_cast<long long>(pick(1, 3)), first}, in);
        if (HasFatalFailure())
            return;
    }
}

// Random numbers and lists with --complement, under every rule: short
// lines, now and then an input of several blocks, and lines of every length
// up to far longer than a block, which are held whole.
TEST_P(RandomInput, ComplementAgreesWithModel)
{
    const std::vector<std::string> alphabet = {
        " ", " ",    " ", "   ", "\n",   "\n", "\t",  bytes("\0"),
        ",", "\xff", "a", "bc",  "word", "-",  " \t",
    };
    std::mt19937 rng(20270103 + GetParam());
    auto pick = [&](std::size_t lo, std::size_t hi) {
        return std::uniform_int_distribution<std::size_t>(lo, hi)(rng);
    };
    for (int round = 0; round < 60; round++) {
        std::string in;
        for (auto i = round % 30 == 0 ? 300000 : pick(0, 100); i > 0; i--)
            in += alphabet[pick(0, alphabet.size() - 1)];
        const Rules rule = complemented(rules()[static_cast<std::size_t>(round) % rules().size()]);
        holds_groups(rule, random_picks(rng, 9), translated(in, rule), pick(0, 9),
                     "round " + std::to_string(round));
        if (HasFatalFailure())
            return;
    }
    for (int round = 0; round < 2; round++) {
        std::string in;
        for (auto lines = pick(2, 5); lines > 0; lines--) {
            // the first beyond a block, which the stream engine holds whole
            const std::size_t len = in.empty()        ? pick(300000, 600000)
                                    : pick(0, 2) == 0 ? pick(0, 63)
                                    : pick(0, 1) == 0 ? pick(64, 100000)
                                                      : pick(300000, 600000);
            const std::size_t longest = pick(0, 2) == 0 ? len : pick(1, 9);
            std::string line(pick(0, 3) == 0 ? pick(1, 3) : 0, ' ');
            while (line.size() < len)
                line += std::string(pick(1, longest), char('a' + line.size() % 26)) +
                        std::string(pick(1, 3), ' ');
            line.resize(len);
            in += line + (lines > 1 || pick(0, 2) ? "\n" : "");
        }
        const unsigned k = GetParam() * 2 + static_cast<unsigned>(round);
        const Rules rule = complemented(rules()[k % rules().size()]);
        holds_groups(rule, random_picks(rng, pick(0, 1) ? 9 : 70000), translated(in, rule),
                     pick(0, 9), "long round " + std::to_string(round));
        if (HasFatalFailure())
            return;
    }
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

} // namespace
