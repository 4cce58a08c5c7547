#include "pane_watch.h"

#include <algorithm>

#include "capture/test_stamp.h"

namespace demo {
namespace {

std::uint64_t checksum(const std::vector<std::uint32_t>& pixels) {
    std::uint64_t hash = 1469598103934665603u;
    for (std::uint32_t pixel : pixels) hash = (hash ^ pixel) * 1099511628211u;
    return hash;
}

}  // namespace

void pane_watch::look(const std::vector<std::uint32_t>& pixels, int width, int height,
                      std::uint32_t now_ms) {
    if (auto stamp = livecam::read_test_stamp(pixels.data(), width, height)) {
        if (stamp->frame_counter == last_counter_) return;
        last_counter_ = stamp->frame_counter;
        ++pictures_;
        ages_.push_back(now_ms - stamp->capture_ms);
        return;
    }
    last_counter_.reset();
    const std::uint64_t sum = checksum(pixels);
    if (sum == last_checksum_) return;
    if (last_checksum_ != 0) ++pictures_;  // the first look only sets the baseline
    last_checksum_ = sum;
}

pane_second pane_watch::take() {
    pane_second second;
    second.pictures = pictures_;
    if (!ages_.empty()) {
        std::sort(ages_.begin(), ages_.end());
        second.median_ms = ages_[ages_.size() / 2];
        second.worst_ms = ages_.back();
    }
    pictures_ = 0;
    ages_.clear();
    return second;
}

}  // namespace demo
