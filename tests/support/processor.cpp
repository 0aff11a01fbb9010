#include "processor.h"

#include <algorithm>
#include <fstream>
#if defined(__arm__)
#include <sys/auxv.h>
#endif

namespace
{
// The value of a field of /proc/cpuinfo for the first processor; empty if it
// has none.
std::string cpuinfo(const std::string &key)
{
    std::ifstream in("/proc/cpuinfo");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(key, 0) == 0 && line.find(':') != std::string::npos)
            return line.substr(std::min(line.find(':') + 2, line.size()));
    return "";
}
} // namespace

bool processor_runs([[maybe_unused]] const std::string &set)
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    if (set == "avx512")
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
               __builtin_cpu_supports("avx512vbmi2");
    // bmi2 runs wherever avx2 does, if slowly where pdep is microcode
    if (set == "avx2" || set == "bmi2")
        return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
               __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
#elif defined(__arm__)
    if (set == "neon")
        return (getauxval(AT_HWCAP) & HWCAP_ARM_NEON) != 0;
#endif
    return true;
}

std::string processor_best()
{
#if defined(__x86_64__)
    if (processor_runs("avx512"))
        return "avx512";
    if (processor_runs("avx2")) {
        // pdep is microcode on AMD's Zen 1 and 2 (family 23) and Hygon's (24)
        std::string vendor = cpuinfo("vendor_id"), family = cpuinfo("cpu family");
        bool slow = (vendor == "AuthenticAMD" || vendor == "HygonGenuine") &&
                    (family.empty() || std::stoi(family) < 25);
        return slow ? "avx2" : "bmi2";
    }
    return "sse2";
#elif defined(__aarch64__)
    return "neon";
#elif defined(__arm__) && defined(__ARM_FP) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return processor_runs("neon") ? "neon" : "plain";
#else
    return "plain";
#endif
}

std::string processor_name()
{
    std::string name = cpuinfo("model name");
    return name.empty() ? "this processor" : name;
}
