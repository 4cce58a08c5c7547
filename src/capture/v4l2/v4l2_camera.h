#pragma once

// A V4L2 camera node opened through libv4l2, which converts whatever the camera sends to
// BGR24: the streaming camera behind Linux's camera device, as VideoInputDShow is the sample
// callback behind Windows' CaptureDeviceDShow.
//
// Threads: the host thread opens, sets the mode, starts and stops; the streaming thread
// waits for filled buffers, hands each to the sink and queues it again. The buffers and the
// sink belong to the streaming thread between startStreaming and stopStreaming.

#include <linux/videodev2.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/streaming_camera.h"

namespace livecam {

// A file descriptor, closed with `close_function` (libv4l2's for camera nodes).
class file_descriptor {
public:
    file_descriptor(int descriptor, int (*close_function)(int))
        : descriptor_(descriptor), close_(close_function) {}
    ~file_descriptor() {
        if (descriptor_ >= 0) close_(descriptor_);
    }
    file_descriptor(const file_descriptor&) = delete;
    file_descriptor& operator=(const file_descriptor&) = delete;
    int get() const { return descriptor_; }
    int release() { return std::exchange(descriptor_, -1); }

private:
    int descriptor_;
    int (*close_)(int);
};

// One memory-mapped stream buffer, unmapped with it.
class mapped_buffer {
public:
    mapped_buffer(void* start, std::size_t length) : start_(start), length_(length) {}
    ~mapped_buffer();
    mapped_buffer(const mapped_buffer&) = delete;
    mapped_buffer& operator=(const mapped_buffer&) = delete;
    const unsigned char* data() const { return static_cast<const unsigned char*>(start_); }

private:
    void* start_;
    std::size_t length_;
};

// The driver's description of an open node that captures video, nothing for any other node.
std::optional<v4l2_capability> video_capture_capability(int node);

class v4l2_camera final : public streaming_camera {
public:
    static constexpr unsigned stream_buffer_count = 5;

    // Null when the node cannot be opened or cannot capture video.
    static std::unique_ptr<v4l2_camera> open(const std::string& devicePath);
    ~v4l2_camera() override;

    std::vector<camera_mode> modes() override;
    std::optional<camera_mode> setMode(camera_mode mode, std::uint32_t frame_interval) override;
    std::uint32_t frameInterval() override;
    bool startStreaming(frame_sink sink) override;
    bool stopStreaming() override;

private:
    v4l2_camera(int device, int wake);
    int xioctl(unsigned long request, void* argument) const;
    bool mapBuffers();
    void stream();

    file_descriptor device_;
    file_descriptor wake_;  // an eventfd that ends the streaming thread's wait
    int bytes_per_line_ = 0;
    std::vector<std::unique_ptr<mapped_buffer>> buffers_;
    frame_sink sink_;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    bool streaming_ = false;
};

}  // namespace livecam
