#pragma once

// Shared by the coding benchmarks: process CPU time and a count of heap allocations made
// through operator new (all of our code's allocations; FFmpeg allocates with malloc).

#include <atomic>
#include <ctime>

namespace livecam::bench {

inline std::atomic<long> allocation_count{0};

inline double cpu_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace livecam::bench
