// ydate and ymday run as processes with the clock frozen by a preloaded
// library of the tests (frozenclock.cpp).
#include "run.h"

#include <gtest/gtest.h>

namespace
{
struct Case {
    const char *tz;
    long long now; // the frozen clock, seconds since the epoch
    const char *ydate, *ymday;
    const char *why; // the local time of the run, and what it shows
};

// Worked by hand from the zones' rules; each row is also checked against date(1).
const Case cases[] = {
    {"UTC", 1590408000, "20200524\n", "May 24 \n", "2020-05-25 12:00 UTC"},
    {"America/New_York", 1615782600, "20210313\n", "Mar 13 \n",
     "2021-03-15 00:30 EDT, after the 23-hour day: two dates back"},
    {"America/New_York", 1615737600, "20210313\n", "Mar 13 \n",
     "2021-03-14 12:00 EDT, on the 23-hour day"},
    {"America/New_York", 1636345800, "20211107\n", "Nov  7 \n",
     "2021-11-07 23:30 EST, last hour of the 25-hour day: the same date"},
    {"America/New_York", 1636349400, "20211107\n", "Nov  7 \n", "2021-11-08 00:30 EST"},
    {"Europe/Berlin", 1609455600, "20201231\n", "Dec 31 \n", "2021-01-01 00:00:00 CET"},
    {"UTC", 1583020800, "20200229\n", "Feb 29 \n", "2020-03-01 00:00:00, leap year"},
    {"UTC", 1614643199, "20210228\n", "Feb 28 \n", "2021-03-01 23:59:59, common year"},
    {"Asia/Tokyo", 1591801199, "20200609\n", "Jun  9 \n", "2020-06-10 23:59:59 JST"},
    {"Europe/London", 1602399600, "20201010\n", "Oct 10 \n", "2020-10-11 08:00 BST"},
    {"Asia/Kolkata", 1591228799, "20200603\n", "Jun  3 \n", "2020-06-04 05:29:59 IST"},
    {"Australia/Lord_Howe", 1633266900, "20211002\n", "Oct  2 \n",
     "2021-10-04 00:15 +11, after a 23.5-hour day"},
    {"Australia/Sydney", 1617543000, "20210404\n", "Apr  4 \n",
     "2021-04-04 23:30 AEST, end of a 25-hour day"},
    {"EST5EDT,M3.2.0,M11.1.0", 1615782600, "20210313\n", "Mar 13 \n",
     "POSIX rule, 2021-03-15 00:30 EDT"},
    {"UTC", 2208988800, "20391231\n", "Dec 31 \n", "2040-01-01 00:00:00, past 2038"},
    {"America/New_York", 2372992200, "20450311\n", "Mar 11 \n",
     "2045-03-13 00:30 EDT, a DST start past 2038"},
};

std::vector<std::string> clock_at(const char *tz, long long now)
{
    return {std::string("LD_PRELOAD=") + CLOCK_LIB, "FROZEN_CLOCK=" + std::to_string(now),
            std::string("TZ=") + tz,
            // the clock comes before the sanitizer runtime in the sanitizer build
            "ASAN_OPTIONS=verify_asan_link_order=0"};
}

Result at(const std::vector<std::string> &argv, const char *tz, long long now)
{
    Options o;
    o.env = clock_at(tz, now);
    return run(argv, o);
}

TEST(Dates, FrozenClockInRealZones)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tz) + ", " + c.why);
        Result d = at({YDATE}, c.tz, c.now);
        EXPECT_EQ(d.out, c.ydate);
        EXPECT_EQ(d.err, "");
        EXPECT_EQ(d.status, 0);
        Result m = at({YMDAY}, c.tz, c.now);
        EXPECT_EQ(m.out, c.ymday);
        EXPECT_EQ(m.err, "");
        EXPECT_EQ(m.status, 0);
    }
}

// The worked table agrees with date(1) run on the same instant less a day.
TEST(Dates, TableAgreesWithDate)
{
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.tz) + ", " + c.why);
        Options o;
        o.env = {std::string("TZ=") + c.tz, "LC_ALL=C"};
        std::string when = "@" + std::to_string(c.now - 86400);
        EXPECT_EQ(run({"/bin/date", "-d", when, "+%Y%m%d"}, o).out, c.ydate);
        EXPECT_EQ(run({"/bin/date", "-d", when, "+%b %e "}, o).out, c.ymday);
    }
}

// ydate ignores every argument; ymday refuses any, even an empty one.
TEST(Dates, Arguments)
{
    const std::string refused = "ymday: No arguments are permitted...\n";
    const struct {
        std::vector<std::string> argv;
        std::string out;
        int status;
    } cases[] = {
        {{YDATE, "-h"}, "20200524\n", 0},
        {{YDATE, "--version"}, "20200524\n", 0},
        {{YDATE, "*"}, "20200524\n", 0},
        {{YDATE, ""}, "20200524\n", 0},
        {{YDATE, "a b", "-", "--", "20200101"}, "20200524\n", 0},
        {{YMDAY, ""}, refused, 2},
        {{YMDAY, "x"}, refused, 2},
        {{YMDAY, "-h"}, refused, 2},
        {{YMDAY, "a", "b", "c"}, refused, 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argv[0] + " with " + std::to_string(c.argv.size() - 1) + " arguments");
        Result r = at(c.argv, "UTC", 1590408000);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, c.status);
    }
}

// The date that cannot be written is a failure, status 1; ymday's refusal of
// an argument keeps its status 2 even when it cannot be written.
TEST(Dates, WriteFailureIsReported)
{
    const struct {
        std::vector<std::string> argv;
        const char *name;
        Out out;
        const char *reason;
        int status;
    } cases[] = {
        {{YDATE}, "ydate", Out::full, "No space left on device", 1},
        {{YDATE}, "ydate", Out::closed, "Bad file descriptor", 1},
        {{YMDAY}, "ymday", Out::full, "No space left on device", 1},
        {{YMDAY}, "ymday", Out::closed, "Bad file descriptor", 1},
        {{YMDAY, "x"}, "ymday", Out::full, "No space left on device", 2},
        {{YMDAY, "x"}, "ymday", Out::closed, "Bad file descriptor", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.argv[0] + " with " + std::to_string(c.argv.size() - 1) + " arguments");
        // The real clock will do: only the write matters here.
        Options o;
        o.out = c.out;
        Result r = run(c.argv, o);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(c.name) + ": write error: " + c.reason + "\n");
        EXPECT_EQ(r.status, c.status);
    }
}

// A standard output handed over as a full pipe with O_NONBLOCK set: the line
// waits for room.
TEST(Dates, NonBlockingFullPipe)
{
    const Case &c = cases[0];
    for (const auto &[prog, line] : {std::pair{YDATE, c.ydate}, std::pair{YMDAY, c.ymday}}) {
        SCOPED_TRACE(prog);
        Options o;
        o.env = clock_at(c.tz, c.now);
        o.nonblock_out = true;
        Result r = run({prog}, o);
        EXPECT_EQ(r.out, line);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.status, 0);
    }
}

// A clock far outside the range of local time: an error, never a bad date.
TEST(Dates, UnconvertibleTimeIsReported)
{
    for (const auto &[prog, name] : {std::pair{YDATE, "ydate"}, std::pair{YMDAY, "ymday"}}) {
        Options o;
        o.env = clock_at("UTC", -9000000000000000000);
        Result r = run({prog}, o);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, std::string(name) + ": cannot convert the time: Value too large for "
                                             "defined data type\n");
        EXPECT_EQ(r.status, 1);
    }
}
} // namespace
