/*
 * Opens a V4L2 capture node, hands it to libv4l2 to convert pictures to BGR24, and streams through
 * memory-mapped buffers. open checks for video capture and streaming support and creates an
 * eventfd for waking. setMode sets the BGR24 format, the size and optionally the rate, then maps
 * the buffers, so it must come before startStreaming, which queues every buffer, turns streaming
 * on and starts a thread. The thread polls the node and the eventfd, dequeues each filled buffer,
 * passes it to the sink and queues it again. stopStreaming signals the eventfd, joins the thread
 * and turns streaming off.
 */
#include "capture/v4l2/v4l2_camera.h"

#include <fcntl.h>
#include <libv4l2.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "capture/v4l2/frame_size_range.h"

namespace livecam {

mapped_buffer::~mapped_buffer() {
    // The buffer was mapped through v4l2_mmap, so it is unmapped through libv4l2 as well.
    v4l2_munmap(start_, length_);
}

namespace {

std::uint32_t node_capabilities(const v4l2_capability& capability) {
    // With V4L2_CAP_DEVICE_CAPS set, device_caps describes this node alone, while capabilities
    // covers the whole device.
    return (capability.capabilities & V4L2_CAP_DEVICE_CAPS) ? capability.device_caps
                                                            : capability.capabilities;
}

}  // namespace

// Asked of the driver directly: libv4l2 complains on standard error about nodes that are no
// camera.
std::optional<v4l2_capability> video_capture_capability(int node) {
    v4l2_capability capability{};
    // The node < 0 test catches a failed open before any ioctl is made.
    if (node < 0 || ioctl(node, VIDIOC_QUERYCAP, &capability) < 0 ||
        !(node_capabilities(capability) & V4L2_CAP_VIDEO_CAPTURE))
        return std::nullopt;
    return capability;
}

std::unique_ptr<v4l2_camera> v4l2_camera::open(const std::string& devicePath) {
    // Non-blocking, so a DQBUF with nothing ready returns EAGAIN instead of blocking the streaming
    // thread.
    file_descriptor node(::open(devicePath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC), close);
    const auto capability = video_capture_capability(node.get());
    // Streaming support is required because frames arrive only through mapped buffers.
    if (!capability || !(node_capabilities(*capability) & V4L2_CAP_STREAMING)) return nullptr;
    file_descriptor wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC), close);
    // From here on libv4l2 owns the node and converts its pictures.
    if (wake.get() < 0 || v4l2_fd_open(node.get(), 0) < 0) return nullptr;
    // The constructor is private, so make_unique cannot reach it. After a successful v4l2_fd_open,
    // device_ closes the node with v4l2_close.
    return std::unique_ptr<v4l2_camera>(new v4l2_camera(node.release(), wake.release()));
}

v4l2_camera::v4l2_camera(int device, int wake) : device_(device, v4l2_close), wake_(wake, close) {}

v4l2_camera::~v4l2_camera() {
    // The thread must be joined before thread_, buffers_ and the descriptors it uses are
    // destroyed.
    stopStreaming();
}

int v4l2_camera::xioctl(unsigned long request, void* argument) const {
    int result;
    do {
        result = v4l2_ioctl(device_.get(), request, argument);
    } while (result < 0 && errno == EINTR);
    return result;
}

std::vector<camera_mode> v4l2_camera::modes() {
    // Most cameras offer the same sizes in every format; each size is listed once, where
    // it first appears.
    std::vector<camera_mode> modes;
    const auto add = [&modes](camera_mode mode) {
        if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
    };
    v4l2_fmtdesc format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Each loop ends when the driver rejects an index past its last entry.
    for (format.index = 0; xioctl(VIDIOC_ENUM_FMT, &format) == 0; ++format.index) {
        v4l2_frmsizeenum size{};
        size.pixel_format = format.pixelformat;
        for (size.index = 0; xioctl(VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            // Discrete sizes come one entry per index, so enumeration continues to the next index.
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                add({static_cast<int>(size.discrete.width),
                     static_cast<int>(size.discrete.height)});
                continue;
            }
            const auto& range = size.stepwise;
            for (const camera_mode mode : modes_in_range(
                     {static_cast<int>(range.min_width), static_cast<int>(range.max_width),
                      static_cast<int>(range.step_width), static_cast<int>(range.min_height),
                      static_cast<int>(range.max_height), static_cast<int>(range.step_height)}))
                add(mode);
            // A stepwise or continuous range is reported as a single entry, so after expanding it
            // there is nothing more to enumerate for this format.
            break;
        }
    }
    return modes;
}

std::optional<camera_mode> v4l2_camera::setMode(camera_mode mode, std::uint32_t frame_interval) {
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    format.fmt.pix.width = static_cast<std::uint32_t>(mode.width);
    format.fmt.pix.height = static_cast<std::uint32_t>(mode.height);
    // libv4l2 converts to BGR24 when the camera sends something else. If a different format is
    // read back, setMode fails.
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_BGR24;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    if (xioctl(VIDIOC_S_FMT, &format) < 0 || format.fmt.pix.pixelformat != V4L2_PIX_FMT_BGR24)
        return std::nullopt;
    const camera_mode delivered{static_cast<int>(format.fmt.pix.width),
                                static_cast<int>(format.fmt.pix.height)};
    // The driver may report 0 or a padded line length. At least width x 3 is kept: 640 wide with 0
    // reported gives 1920.
    bytes_per_line_ = std::max(static_cast<int>(format.fmt.pix.bytesperline), delivered.width * 3);

    if (frame_interval != 0) {
        // A camera that cannot change its rate keeps its own; the read-back tells.
        v4l2_streamparm rate{};
        rate.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // The time per frame is interval / 10^7 seconds, matching the 100 ns units: 333333 /
        // 10000000 is about 30 frames a second. The result is ignored, and frameInterval reads
        // back what the driver actually set.
        rate.parm.capture.timeperframe = {frame_interval, 10000000};
        xioctl(VIDIOC_S_PARM, &rate);
    }
    // Buffers are mapped after the format is set, because their size depends on it.
    if (!mapBuffers()) return std::nullopt;
    return delivered;
}

std::uint32_t v4l2_camera::frameInterval() {
    v4l2_streamparm rate{};
    rate.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // 0 means the rate is unknown.
    if (xioctl(VIDIOC_G_PARM, &rate) < 0) return 0;
    const auto& time = rate.parm.capture.timeperframe;
    if (time.denominator == 0) return 0;
    // Converted back to 100 ns units: 1/30 gives 10000000 / 30 = 333333. The result is clamped to
    // 32 bits.
    const std::uint64_t interval = std::uint64_t{time.numerator} * 10000000u / time.denominator;
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(interval, UINT32_MAX));
}

bool v4l2_camera::mapBuffers() {
    // Clearing unmaps any buffers from an earlier setMode before new ones are requested.
    buffers_.clear();
    v4l2_requestbuffers request{};
    request.count = stream_buffer_count;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    // The driver may grant fewer buffers than requested, so the count read back is used; 0 fails.
    if (xioctl(VIDIOC_REQBUFS, &request) < 0 || request.count == 0) return false;
    for (unsigned index = 0; index < request.count; ++index) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (xioctl(VIDIOC_QUERYBUF, &buffer) < 0) return false;
        void* start = v4l2_mmap(nullptr, buffer.length, PROT_READ | PROT_WRITE, MAP_SHARED,
                                device_.get(), buffer.m.offset);
        // Buffers already mapped stay in buffers_ until the next clear or destruction.
        if (start == MAP_FAILED) return false;
        buffers_.push_back(std::make_unique<mapped_buffer>(start, buffer.length));
    }
    return true;
}

bool v4l2_camera::startStreaming(frame_sink sink) {
    // Every buffer is queued before STREAMON, so the driver has all of them to fill.
    for (unsigned index = 0; index < buffers_.size(); ++index) {
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        buffer.index = index;
        if (xioctl(VIDIOC_QBUF, &buffer) < 0) return false;
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Without mapped buffers, meaning setMode has not succeeded, streaming does not start.
    if (buffers_.empty() || xioctl(VIDIOC_STREAMON, &type) < 0) return false;
    streaming_ = true;
    sink_ = std::move(sink);
    stopping_ = false;
    // sink_ and stopping_ are set before the thread starts, so it sees both.
    thread_ = std::thread([this] { stream(); });
    return true;
}

bool v4l2_camera::stopStreaming() {
    // When not streaming this returns true and does nothing, so the destructor's call after a stop
    // or a failed start has no effect.
    if (!streaming_) return true;
    stopping_ = true;
    const std::uint64_t one = 1;
    // The eventfd makes poll return even when the camera sends nothing; stopping_ ends the loop if
    // the thread is between polls.
    [[maybe_unused]] const auto written = write(wake_.get(), &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    streaming_ = false;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // STREAMOFF comes after the join, so no buffer is still in the sink's hands.
    return xioctl(VIDIOC_STREAMOFF, &type) == 0;
}

void v4l2_camera::stream() {
    pollfd waits[] = {{device_.get(), POLLIN, 0}, {wake_.get(), POLLIN, 0}};
    while (!stopping_) {
        // A negative timeout waits indefinitely. EINTR retries, and any other poll error ends the
        // thread.
        if (poll(waits, 2, -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        // Any event on the eventfd ends the thread, before a pending frame is dequeued.
        if (waits[1].revents != 0) return;
        v4l2_buffer buffer{};
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (xioctl(VIDIOC_DQBUF, &buffer) < 0) {
            // The node is non-blocking, so a dequeue can find nothing ready after poll; it simply
            // waits again.
            if (errno == EAGAIN) continue;
            return;  // the camera is gone
        }
        // Buffers the driver flags as bad, or whose index lies outside the mapped set, are not
        // passed on but are still queued again.
        if (buffer.index < buffers_.size() && !(buffer.flags & V4L2_BUF_FLAG_ERROR))
            sink_(buffers_[buffer.index]->data(), bytes_per_line_);
        // The buffer goes back to the driver for the next frame.
        xioctl(VIDIOC_QBUF, &buffer);
    }
}

}  // namespace livecam
