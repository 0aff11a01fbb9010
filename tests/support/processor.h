// What the processor running the tests can run, found out apart from the
// program's own checks.
#ifndef TESTS_PROCESSOR_H
#define TESTS_PROCESSOR_H

#include <string>

// Whether this processor can run colpick's set of kernels named set.
bool processor_runs(const std::string &set);

// The set colpick takes as shipped: the widest this processor runs well.
std::string processor_best();

// The processor's name, for the messages of the sets skipped.
std::string processor_name();

#endif
