#pragma once

// What the relay tests watch the relay with: receivers that keep every frame they are handed.

#include <mutex>
#include <string>
#include <vector>

#include "support/deadline.h"
#include "transport/receiver.h"

namespace livecam::test {

// A receiver that keeps every frame it is handed.
struct watching_receiver {
    receiver receiving;
    std::mutex lock;
    std::vector<std::vector<unsigned char>> frames;  // guarded by lock

    watching_receiver(int viewer, int actor, const std::string& relay_address) : receiving(viewer) {
        receiving.set_frame_callback([this](unsigned char* frame, int length) {
            std::lock_guard guard(lock);
            frames.emplace_back(frame, frame + length);
        });
        receiving.set_actor_id(actor);
        receiving.reset_destination(relay_address.c_str());
        receiving.start();
    }
    // The receiver's thread writes the frames: stop it before they go.
    ~watching_receiver() { receiving.stop(); }
    std::vector<std::vector<unsigned char>> copy() {
        std::lock_guard guard(lock);
        return frames;
    }
    bool wait_frames(std::size_t count) {
        return wait_until([&] { return copy().size() >= count; });
    }
    // Every datagram the relay forwarded has been looked at, and every accepted frame shown.
    bool has_handled(std::uint64_t forwarded) {
        const auto c = receiving.counters();
        return datagrams_seen() == forwarded && copy().size() == c.frames.frames_accepted;
    }
    std::uint64_t datagrams_seen() const {
        const auto c = receiving.counters();
        return c.datagrams_taken + c.dropped_foreign_source + c.dropped_not_video +
               c.dropped_wrong_actor + c.dropped_malformed + c.dropped_too_long +
               c.dropped_duplicate;
    }
};
}  // namespace livecam::test
