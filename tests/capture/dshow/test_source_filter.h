#pragma once

// A live video source filter of our own that the test registers as a video input device,
// so that the whole DirectShow graph runs without a camera: it offers the modes it is
// given (24-bit RGB, VIDEOINFOHEADER), remembers the mode it was set to and, while the
// graph runs, delivers pictures whose bottom row (first in memory) is bottom_colour and
// whose top row is top_colour, from a streaming thread of its own.
//
// Threads: the graph's thread connects, sets the mode and changes the state; the streaming
// thread fills and delivers samples between Run and Stop. `record` is guarded by its lock.

#include <array>
#include <memory>
#include <mutex>
#include <vector>

#include "capture/dshow/directshow.h"

namespace livecam::test {

struct source_mode {
    int width;
    int height;
};

// What the filter was asked to do, for the test to check.
struct source_record {
    std::mutex lock;
    source_mode set_mode{0, 0};             // guarded by lock
    REFERENCE_TIME set_frame_interval = 0;  // guarded by lock
    long buffers_at_run = 0;                // guarded by lock
    int samples_delivered = 0;              // guarded by lock
};

inline constexpr std::array<unsigned char, 3> bottom_colour{10, 20, 30};  // B, G, R
inline constexpr std::array<unsigned char, 3> top_colour{200, 100, 50};   // B, G, R

// Registers a class factory making the filter in this process, for the calling thread's
// apartment, and revokes it when it goes.
class registered_test_source {
public:
    static const CLSID class_id;
    registered_test_source(std::vector<source_mode> modes, std::shared_ptr<source_record> record);
    ~registered_test_source();
    registered_test_source(const registered_test_source&) = delete;
    registered_test_source& operator=(const registered_test_source&) = delete;

private:
    IClassFactory* factory_;
    DWORD cookie_ = 0;
};

}  // namespace livecam::test
