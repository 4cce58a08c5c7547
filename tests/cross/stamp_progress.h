#pragma once

// Follows the test stamps of a picture read back again and again, on either side of a
// cross-platform run: which readings show a stamp not seen just before, and how many stamps
// came in increasing order.

#include <cstdint>
#include <optional>

namespace livecam::test {

class stamp_progress {
public:
    // Takes the frame counter of one reading; true when it differs from the reading before.
    bool see(std::uint32_t frame_counter);
    // Stamps seen so far that were higher than every stamp before them.
    int advancing() const { return advancing_; }

private:
    std::optional<std::uint32_t> last_;
    std::optional<std::uint32_t> highest_;
    int advancing_ = 0;
};

// Distinct advancing stamps that a run has to see before it counts as video getting through.
constexpr int wanted_advancing_stamps = 5;

}  // namespace livecam::test
