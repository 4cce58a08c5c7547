#pragma once

// The capture part, from the driver to the camera, one line a layer:
//   origin_capture           capture thread: takes the held frame each period, calls back
//   camera_device            openDevice / takeFrame / returnFrame (camera_device.h), made by
//                            make_camera_device (camera_platform.h), defined once per platform
// Linux, v4l2/camera_platform.cpp:
//   streaming_camera_device  device match, mode choice, scaling, one-frame slot
//   streaming_camera         v4l2_camera (a /dev/videoN node) or test_pattern_camera
// Windows, dshow/camera_platform.cpp: dshow_or_test_camera_device picks by the device path
//   CaptureDeviceDShow       device match, DirectShow graph, one-sample slot, scaling
//   VideoInputDShow          graph objects and SampleCB, where Linux has v4l2_camera
//   or, for the test camera, streaming_camera_device over test_pattern_camera as on Linux
// Devices come from list_platform_cameras through the catalogue (device_catalogue.h); tests
// replace the device list, make_camera_device, companion and clock (capture_environment.h).

// Capture driver: opens the selected camera and runs the capture thread that hands one
// frame per frame period to the frame callback. The capture part owns this header; the
// members below are what the actor relies on.
//
// Threads: start, stop, the setters and destruction run on host threads, never while a
// capture thread runs (start and the setters) and never at the same time. The capture
// thread runs the capture loop and the callback; it reads device_, frame_callback_ and
// frame_rate_, which change only while it does not run. stop_requested_ and running_ are
// atomic.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

#include "capture/capture_environment.h"

namespace livecam {

class camera_device;

// How often the capture thread looks for a new frame in low-latency mode.
inline constexpr std::uint32_t low_latency_poll_ms = 2;

// The marker in a device name that belongs to the companion program's virtual camera.
inline constexpr const char* companion_device_marker = "Kestrune";

class origin_capture {
public:
    using frame_callback_type = std::function<void(unsigned char* frame)>;

    origin_capture();
    explicit origin_capture(capture_environment environment);
    ~origin_capture();
    origin_capture(const origin_capture&) = delete;
    origin_capture& operator=(const origin_capture&) = delete;

    void set_frame_callback(frame_callback_type callback);
    void set_width(int width);
    void set_height(int height);
    void set_frame_rate(int frame_rate);
    void set_device_index(int device_index);
    // Off (the default): each pass takes the frame held at its start, once a frame period.
    // On: a frame is taken as soon as the camera has delivered it, polling every
    // low_latency_poll_ms, yet no sooner than three quarters of a period after the last one;
    // a frame that came earlier is given back unused, so what is taken is at most one poll
    // old. Any thread may switch it at any time; it takes effect with the next pass.
    void set_low_latency(bool on);
    bool running() const;

    // False when device_index names no entry of the capture device list; the running mark
    // is set either way. Throws std::system_error when the thread cannot be created.
    bool start();
    // Clears the running mark and waits for the capture thread.
    void stop();

private:
    void run();
    void wait_for_tick(std::uint32_t pass_start, std::uint32_t frame_period);
    void wait_for_frame(std::uint32_t pass_start, std::uint32_t frame_period, bool took_frame);
    void join_capture_thread();

    capture_environment environment_;
    int width_ = 176;
    int height_ = 144;
    int frame_rate_ = 10;
    int device_index_ = 0;
    std::unique_ptr<camera_device> device_;
    frame_callback_type frame_callback_;
    std::unique_ptr<std::thread> capture_thread_;
    std::atomic<bool> stop_requested_{false};
    std::atomic<bool> running_{false};
    std::atomic<bool> low_latency_{false};
};

}  // namespace livecam
