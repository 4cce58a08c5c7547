#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "coding/video_encoder.h"
#include "transport/sender.h"

namespace livecam::test {

// The moving test picture with the test stamp, encoded and sent through a sender to a relay
// at 10 frames a second, like an actor's camera. Frame counters start at first_counter, so
// two streams can be told apart on screen.
//
// Threads: the stream's own thread owns the encoder and does all encoding and sending; other
// threads only read the counters. Destruction stops and joins the thread before the encoder
// and the sender go.
class stamped_stream {
public:
    stamped_stream(const std::string& relay_address, int actor_id, std::uint32_t first_counter = 1);
    ~stamped_stream();
    stamped_stream(const stamped_stream&) = delete;
    stamped_stream& operator=(const stamped_stream&) = delete;

    int frames_sent() const { return frames_sent_.load(); }

private:
    void run(const std::stop_token& stop);

    encoder_ptr encoder_;
    sender sender_;
    const std::uint32_t first_counter_;
    std::atomic<int> frames_sent_{0};
    std::jthread thread_;  // last: started after, and stopped before, everything it uses
};

}  // namespace livecam::test
