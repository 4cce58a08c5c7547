#pragma once

#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "support/x_server.h"

namespace livecam::test {

// One new picture seen on screen: its stamp and when it first showed (monotonic_ms()).
struct sighting {
    std::uint32_t frame_counter;
    std::uint32_t capture_ms;
    std::uint32_t seen_ms;
};

// Reads a rectangle of a test window over and over and records every picture that shows a
// new test stamp.
//
// Threads: its own thread reads the window and appends to the sightings under lock_; any
// thread may read them. Destruction stops and joins the thread.
class stamp_watch {
public:
    stamp_watch(const test_window& window, int x, int y, int width, int height);
    ~stamp_watch();
    stamp_watch(const stamp_watch&) = delete;
    stamp_watch& operator=(const stamp_watch&) = delete;

    std::vector<sighting> sightings() const;
    std::size_t pictures() const;
    // Whether any picture with a counter of at least `counter` showed.
    bool saw_counter_from(std::uint32_t counter) const;

private:
    void run(const std::stop_token& stop);

    const test_window& window_;
    const int x_, y_, width_, height_;
    mutable std::mutex lock_;
    std::vector<sighting> sightings_;  // guarded by lock_
    std::jthread thread_;
};

}  // namespace livecam::test
