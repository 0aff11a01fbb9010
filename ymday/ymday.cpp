// ymday: write the local date of 24 hours ago as "Mon dd ".
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "yesterday.h"

namespace
{
constexpr std::array<const char *, 12> months = {
    "Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec",
};

std::tm *t;
int mtest;

// Flush standard output and report whether everything reached it.
int closeout(int status)
{
    if (std::fflush(stdout) == EOF || std::ferror(stdout)) {
        std::fprintf(stderr, "ymday: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return status;
}
} // namespace

int main(int argc, char **)
{
    if (argc > 1) {
        std::fputs("ymday: No arguments are permitted...\n", stdout);
        return closeout(2);
    }
    t = yesterday();
    if (t == nullptr) {
        std::fprintf(stderr, "ymday: cannot convert the time: %s\n", std::strerror(errno));
        return 1;
    }
    mtest = t->tm_mon;
    std::fputs(mtest >= 0 && mtest < 12 ? months[static_cast<unsigned>(mtest)] : "ERR", stdout);
    if (t->tm_mday >= 10)
        std::printf(" %2.2d \n", t->tm_mday);
    else
        std::printf(" %2.1d \n", t->tm_mday);
    return closeout(0);
}
