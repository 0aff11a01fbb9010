// The local date of 24 hours ago, and the writing of it, shared by ydate
// and ymday.
#ifndef YESTERDAY_H
#define YESTERDAY_H

#include <cstddef>
#include <ctime>

// Broken-down local time of the instant exactly 86,400 seconds before the
// call, or nullptr (with errno set) when it cannot be converted.
std::tm *yesterday();

// Write the n bytes at s on standard output, waiting whenever it is a full
// pipe with O_NONBLOCK set; false, with errno set, if they cannot be written.
bool putout(const char *s, std::size_t n);

#endif
