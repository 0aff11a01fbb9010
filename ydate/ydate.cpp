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
    char line[48]; // room for a long, two ints, the newline and a zero byte
    int n = std::snprintf(line, sizeof line, "%02ld%02d%02d\n", dhold, t->tm_mon + 1, t->tm_mday);
    if (!putout(line, static_cast<std::size_t>(n))) {
        std::fprintf(stderr, "ydate: write error: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}
