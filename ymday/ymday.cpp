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

// Write the n bytes at s; false, once standard error says why, if they
// cannot be written.
bool put(const char *s, std::size_t n)
{
    if (putout(s, n))
        return true;
    std::fprintf(stderr, "ymday: write error: %s\n", std::strerror(errno));
    return false;
}
} // namespace

int main(int argc, char **)
{
    if (argc > 1) {
        // a command-line error, whether or not its message could be written
        static const char refused[] = "ymday: No arguments are permitted...\n";
        put(refused, sizeof refused - 1);
        return 2;
    }
    t = yesterday();
    if (t == nullptr) {
        std::fprintf(stderr, "ymday: cannot convert the time: %s\n", std::strerror(errno));
        return 1;
    }
    mtest = t->tm_mon;
    const char *mon = mtest >= 0 && mtest < 12 ? months[static_cast<unsigned>(mtest)] : "ERR";
    char line[32]; // the month, a space, any int, a space, the newline and a zero byte
    int n = t->tm_mday >= 10 ? std::snprintf(line, sizeof line, "%s %2.2d \n", mon, t->tm_mday)
                             : std::snprintf(line, sizeof line, "%s %2.1d \n", mon, t->tm_mday);
    return put(line, static_cast<std::size_t>(n)) ? 0 : 1;
}
