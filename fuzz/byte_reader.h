#pragma once

// Takes a fuzz input apart into small numbers and byte runs, front to back. Past the end it
// gives zeros and empty runs, so every input, however short, describes some run.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

namespace livecam::fuzz {

class byte_reader {
public:
    explicit byte_reader(std::span<const std::uint8_t> input) : rest_(input) {}

    bool empty() const { return rest_.empty(); }

    std::uint8_t u8() {
        if (rest_.empty()) return 0;
        const std::uint8_t value = rest_.front();
        rest_ = rest_.subspan(1);
        return value;
    }

    std::uint16_t u16() {
        const std::uint16_t low = u8();
        return static_cast<std::uint16_t>(low | u8() << 8);
    }

    // Up to `count` bytes; fewer when the input ends first.
    std::span<const std::uint8_t> bytes(std::size_t count) {
        const auto run = rest_.first(std::min(count, rest_.size()));
        rest_ = rest_.subspan(run.size());
        return run;
    }

private:
    std::span<const std::uint8_t> rest_;
};

}  // namespace livecam::fuzz
