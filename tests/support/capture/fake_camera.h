#pragma once

// A streaming camera that the test drives: it offers the modes it is given,
// remembers what it was asked for, and delivers a picture whenever the test says so, on the
// calling thread, as a streaming thread would.

#include <memory>
#include <optional>
#include <vector>

#include "capture/streaming_camera_device.h"

namespace livecam::test {

struct fake_camera {
    std::vector<camera_mode> modes{{320, 240}};
    bool start_fails = false;
    // What the camera reports after setMode; nullopt echoes the requested interval.
    std::optional<std::uint32_t> reported_interval;

    std::optional<camera_mode> mode;  // as set
    std::uint32_t requested_interval = 0;
    streaming_camera::frame_sink sink;

    // Delivers a picture of the set mode whose top half (as displayed) is `top` and bottom
    // half `bottom`, every byte. Does nothing before streaming starts.
    void deliver(unsigned char top, unsigned char bottom);
    void deliver(unsigned char value) { deliver(value, value); }

private:
    std::vector<unsigned char> picture_;
};

// A source listing `devices` whose every device opens `camera`; the records opened are
// appended to `opened` when given.
streaming_camera_source fake_source(
    std::vector<CaptureDeviceRecord> devices, std::shared_ptr<fake_camera> camera,
    std::shared_ptr<std::vector<CaptureDeviceRecord>> opened = nullptr);

}  // namespace livecam::test
