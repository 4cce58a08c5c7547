#pragma once

// The counts the transport keeps: each raised by one thread, read by any. Relaxed, as a count
// orders nothing; raised with a plain load and store, as one writer needs no locked add.

#include <atomic>
#include <cstdint>

namespace livecam {

inline void bump(std::atomic<std::uint64_t>& counter, std::uint64_t by = 1) {
    counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

inline std::uint64_t read(const std::atomic<std::uint64_t>& counter) {
    return counter.load(std::memory_order_relaxed);
}

}  // namespace livecam
