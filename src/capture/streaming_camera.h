#pragma once

// A camera that runs a streaming thread of its own and hands every picture to a sink: what
// streaming_camera_device opens. The V4L2 camera (v4l2/) and the test camera (test_camera/)
// are streaming cameras; a DirectShow camera is not one (CaptureDeviceDShow takes its
// samples from the graph itself).

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace livecam {

struct camera_mode {
    int width;
    int height;
    friend bool operator==(camera_mode, camera_mode) = default;
};

// Frame intervals are in units of 100 ns; 0 means "the camera's own".
class streaming_camera {
public:
    // Called on the streaming thread with one BGR24 picture of the set mode: `top_row` is
    // the first row as displayed and `stride` the byte distance to the next one (negative
    // for a picture stored bottom-up). The picture is valid only during the call.
    using frame_sink = std::function<void(const unsigned char* top_row, int stride)>;

    virtual ~streaming_camera() = default;

    // The camera's modes in the camera's order (formats, then frame sizes).
    virtual std::vector<camera_mode> modes() = 0;
    // Switches to `mode` at the given interval; returns the picture size now delivered,
    // or nothing when the camera refused.
    virtual std::optional<camera_mode> setMode(camera_mode mode, std::uint32_t frame_interval) = 0;
    // The frame interval the camera now runs at; 0 when it does not say.
    virtual std::uint32_t frameInterval() = 0;
    // Starts the streaming thread; false when the stream cannot start.
    virtual bool startStreaming(frame_sink sink) = 0;
    // Stops and joins the streaming thread; false when the camera failed to stop.
    virtual bool stopStreaming() = 0;
};

}  // namespace livecam
