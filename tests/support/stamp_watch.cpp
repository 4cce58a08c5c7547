#include "support/stamp_watch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

#include "capture/test_stamp.h"

namespace livecam::test {

stamp_watch::stamp_watch(const test_window& window, int x, int y, int width, int height)
    : window_(window), x_(x), y_(y), width_(width), height_(height) {
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

stamp_watch::~stamp_watch() = default;

std::vector<sighting> stamp_watch::sightings() const {
    std::lock_guard guard(lock_);
    return sightings_;
}

std::size_t stamp_watch::pictures() const {
    std::lock_guard guard(lock_);
    return sightings_.size();
}

bool stamp_watch::saw_counter_from(std::uint32_t counter) const {
    std::lock_guard guard(lock_);
    return std::any_of(sightings_.begin(), sightings_.end(),
                       [&](const sighting& seen) { return seen.frame_counter >= counter; });
}

void stamp_watch::run(const std::stop_token& stop) {
    std::mutex pause_lock;
    std::condition_variable_any pause;
    std::uint32_t last_counter = 0;
    bool seen_any = false;
    while (!stop.stop_requested()) {
        const std::vector<std::uint32_t> pixels = window_.read(x_, y_, width_, height_);
        const auto stamp = read_test_stamp(pixels.data(), width_, height_);
        if (stamp && (!seen_any || stamp->frame_counter != last_counter)) {
            seen_any = true;
            last_counter = stamp->frame_counter;
            std::lock_guard guard(lock_);
            sightings_.push_back({stamp->frame_counter, stamp->capture_ms, monotonic_ms()});
        }
        std::unique_lock guard(pause_lock);
        pause.wait_for(guard, stop, std::chrono::milliseconds(10), [] { return false; });
    }
}

}  // namespace livecam::test
