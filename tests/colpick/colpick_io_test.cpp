// colpick run as a process on its reads and writes: pipes, small and failing
// reads, write errors, limits of memory and of what it holds, and what it
// writes before it fails.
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
// runs under the limits colpick(1) gives: a small input under 640 KiB, and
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
        {"small", small.in, small.swapped, 640 * kib},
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
