#pragma once

// Heap allocations made through operator new so far in this process: all of our code's
// allocations (FFmpeg and libxcb allocate with malloc). Counted only in benchmarks that
// link allocation_counter.cpp, which replaces the global allocation functions.

#include <cstdint>

namespace livecam::bench {

std::uint64_t heap_allocations();

}  // namespace livecam::bench
