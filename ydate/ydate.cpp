// ydate: write the local date of 24 hours ago as YYYYMMDD.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "yesterday.h"

namespace
{
std::tm *t;
long dhold; // wider than tm_year, so that + 1900 cannot overflow
} // namespace

int main()
{
    t = yesterday();
    if (t == nullptr) {
        std::fprintf(stderr, "ydate: cannot convert the time: %s\n", std::strerror(errno));
        return 1;
    }
    dhold = t->tm_year + 1900L;
    std::printf("%02ld%02d%02d\n", dhold, t->tm_mon + 1, t->tm_mday);
    if (std::fflush(stdout) == EOF || std::ferror(stdout)) {
        std::fprintf(stderr, "ydate: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
