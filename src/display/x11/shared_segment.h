#pragma once

// A System V shared memory segment attached both here and to the X server (MIT-SHM), so
// that the server reads pictures from it without a copy through the socket.

#include <xcb/shm.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace livecam::x11 {

class shared_segment {
public:
    // Null when the segment cannot be made or the server cannot attach it (for example a
    // server on another machine).
    static std::unique_ptr<shared_segment> attach(xcb_connection_t* connection, std::size_t size);
    ~shared_segment();
    shared_segment(const shared_segment&) = delete;
    shared_segment& operator=(const shared_segment&) = delete;

    std::uint8_t* data() const { return data_; }
    xcb_shm_seg_t id() const { return id_; }

private:
    shared_segment(xcb_connection_t* connection, std::uint8_t* data, xcb_shm_seg_t id)
        : connection_(connection), data_(data), id_(id) {}

    xcb_connection_t* connection_;
    std::uint8_t* data_;
    xcb_shm_seg_t id_;
};

}  // namespace livecam::x11
