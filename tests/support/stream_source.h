#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "coding/video_encoder.h"
#include "transport/sender.h"

namespace livecam::test {

struct stream_options {
    // Paint the test stamp (frame counter and capture time) onto each picture, so a watch of
    // the window can tell which frame it shows.
    bool stamped = false;
    // The counter of the first frame; two stamped streams starting apart can be told apart.
    std::uint32_t first_counter = 0;
};

// The moving test picture encoded and sent through a sender to a relay at 10 frames a second,
// like an actor's camera.
//
// Threads: the stream's own thread owns the encoder and does all encoding and sending; other
// threads only read the counters. Destruction stops and joins the thread before the encoder
// and the sender go.
class stream_source {
public:
    stream_source(const std::string& relay_address, int actor_id, stream_options options = {});
    ~stream_source();
    stream_source(const stream_source&) = delete;
    stream_source& operator=(const stream_source&) = delete;

    // Frames made so far, one a period, whether or not the socket took them.
    int frames_made() const { return frames_made_.load(); }
    // Frames the sender took, and frames whose send failed (as an actor would lose them).
    int frames_sent() const { return frames_sent_.load(); }
    int send_failures() const { return send_failures_.load(); }

private:
    void run(const std::stop_token& stop);

    encoder_ptr encoder_;
    sender sender_;
    const stream_options options_;
    std::atomic<int> frames_made_{0};
    std::atomic<int> frames_sent_{0};
    std::atomic<int> send_failures_{0};
    std::jthread thread_;  // last: started after, and stopped before, everything it uses
};

}  // namespace livecam::test
