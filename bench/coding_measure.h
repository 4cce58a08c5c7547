#pragma once

// Shared by the coding benchmarks: process CPU time and heap allocations.

#include <ctime>

#include "allocation_counter.h"

namespace livecam::bench {

inline long allocation_count() {
    return static_cast<long>(heap_allocations());
}

inline double cpu_milliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

}  // namespace livecam::bench
