#pragma once

#include <atomic>

namespace livecam {

// Hands one frame at a time from a camera's streaming thread to the capture thread without
// a lock. The streaming thread only fills an empty slot (a frame that finds it full is
// dropped); the capture thread only empties a full one, after it is done with the frame.
class frame_slot {
public:
    // Streaming thread: whether the capture thread is done with the last frame.
    bool empty() const { return held_.load(std::memory_order_acquire) == nullptr; }
    // Streaming thread: publishes a frame written into an empty slot.
    void fill(unsigned char* frame) { held_.store(frame, std::memory_order_release); }

    // Capture thread: the held frame, or null.
    unsigned char* held() const { return held_.load(std::memory_order_acquire); }
    // Capture thread: gives the held frame back.
    void clear() { held_.store(nullptr, std::memory_order_release); }

private:
    std::atomic<unsigned char*> held_{nullptr};
};

}  // namespace livecam
