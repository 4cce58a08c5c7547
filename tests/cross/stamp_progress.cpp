/*
 * Records each reading: last_ decides whether it changed, and highest_ whether it raises the
 * advancing count. The first reading does both.
 */
#include "stamp_progress.h"

namespace livecam::test {

bool stamp_progress::see(std::uint32_t frame_counter) {
    const bool changed = !last_ || *last_ != frame_counter;
    last_ = frame_counter;
    if (!highest_ || frame_counter > *highest_) {
        highest_ = frame_counter;
        ++advancing_;
    }
    return changed;
}

}  // namespace livecam::test
