// colpick as the process tests run it: see colpick_run.h.
#include "colpick_run.h"

#include "processor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <poll.h>
#include <unistd.h>

namespace
{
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

} // namespace

const std::string usage = "usage: colpick [ n ] ...\n";

std::vector<std::string> cmd(std::vector<std::string> args)
{
    args.insert(args.begin(), COLPICK);
    return args;
}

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

std::string read_within(int fd, int ms)
{
    pollfd p = {fd, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0)
        return "(nothing within " + std::to_string(ms) + " ms)";
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : "";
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
    const std::string about =
        what + ", " + std::to_string(in.size()) + " bytes, " + trace(Case{args, in, "", 0, ""});
    ASSERT_EQ(r.status, 0) << about << ": " << r.out;
    ASSERT_EQ(r.err, "") << about;
    ASSERT_TRUE(r.out == expect) << about << ": " << parting(r.out, expect);
}
