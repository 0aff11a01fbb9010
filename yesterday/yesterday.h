// The local date of 24 hours ago, shared by ydate and ymday.
#ifndef YESTERDAY_H
#define YESTERDAY_H

#include <ctime>

// Broken-down local time of the instant exactly 86,400 seconds before the
// call, or nullptr (with errno set) when it cannot be converted.
std::tm *yesterday();

#endif
