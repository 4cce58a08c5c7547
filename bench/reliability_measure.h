#pragma once

// Helpers of the reliability benchmarks: resident memory, percentiles and the one-line
// figure format that scripts/bench collects.

#include <sys/types.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace reliability_bench {

// Resident memory of a process in KiB, from /proc/PID/status; -1 when unknown.
inline long resident_kib(const std::string& pid = "self") {
    std::ifstream status("/proc/" + pid + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

inline double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

// One figure: BENCH figure | value | anchor | ratio | goal
inline void print_figure(const std::string& figure, const std::string& value,
                         const std::string& anchor, const std::string& ratio,
                         const std::string& goal) {
    std::printf("BENCH %s | %s | %s | %s | %s\n", figure.c_str(), value.c_str(), anchor.c_str(),
                ratio.c_str(), goal.c_str());
    std::fflush(stdout);
}

inline std::string fixed(double value, int decimals = 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

}  // namespace reliability_bench
