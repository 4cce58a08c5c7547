/*
 * For one pane, records the age of each stamped picture the first time it appears, and take()
 * turns the ages since the previous call into a median and a worst value.
 */
#include "pane_watch.h"

#include <algorithm>

#include "capture/test_stamp.h"

namespace demo {

void pane_watch::look(const std::vector<std::uint32_t>& pixels, int width, int height,
                      std::uint32_t now_ms) {
    const auto stamp = livecam::read_test_stamp(pixels.data(), width, height);
    if (!stamp) {
        last_counter_.reset();
        return;
    }
    // An unchanged counter means the same picture is still on screen, so it is counted once. A
    // picture without a stamp clears the counter.
    if (stamp->frame_counter == last_counter_) return;
    last_counter_ = stamp->frame_counter;
    ages_.push_back(now_ms - stamp->capture_ms);
}

pane_second pane_watch::take() {
    pane_second second;
    if (!ages_.empty()) {
        std::sort(ages_.begin(), ages_.end());
        // For an even count this takes the upper middle value: for ages 10, 20, 30 and 40 it takes
        // index 2, which is 30.
        second.median_ms = ages_[ages_.size() / 2];
        second.worst_ms = ages_.back();
    }
    ages_.clear();
    return second;
}

}  // namespace demo
