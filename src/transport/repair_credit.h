#pragma once

// How many bytes an endpoint may send again as repairs: it earns half of every byte of stream
// it sends, up to a cap, and spends every byte it sends again. Repairs can therefore never
// cost more than half the stream's own rate. Kept in half-bytes so that no odd byte is lost.
//
// Not thread-safe: the owner guards it.

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace livecam {

class repair_credit {
public:
    explicit repair_credit(std::size_t cap_bytes) : cap_halves_(2 * std::uint64_t{cap_bytes}) {}

    void earn(std::size_t stream_bytes) { halves_ = std::min(cap_halves_, halves_ + stream_bytes); }

    // Takes `bytes` from the credit if they fit; whether they did.
    bool spend(std::size_t bytes) {
        if (2 * std::uint64_t{bytes} > halves_) return false;
        halves_ -= 2 * std::uint64_t{bytes};
        return true;
    }

private:
    const std::uint64_t cap_halves_;
    std::uint64_t halves_ = 0;
};

}  // namespace livecam
