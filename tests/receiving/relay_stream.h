#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "coding/video_encoder.h"
#include "support/child_process.h"
#include "transport/sender.h"

namespace livecam::test {

// A livecam-relay process listening on port 3001 of one loopback address; construction
// returns once the relay holds the port.
class running_relay {
public:
    explicit running_relay(std::string address);

    const std::string& address() const { return address_; }

private:
    std::string address_;
    child_process process_;
};

// A moving test picture encoded and sent through a sender to a relay at 10 frames a second,
// like an actor's camera.
//
// Threads: the stream's own thread owns the encoder and does all encoding and sending; the
// constructing thread only reads the counters. Destruction stops and joins the thread
// before the encoder and the sender go.
class test_stream {
public:
    test_stream(const std::string& relay_address, int actor_id);
    ~test_stream();
    test_stream(const test_stream&) = delete;
    test_stream& operator=(const test_stream&) = delete;

    int frames_sent() const { return frames_sent_.load(); }
    int send_failures() const { return send_failures_.load(); }

private:
    void run(const std::stop_token& stop);

    encoder_ptr encoder_;
    sender sender_;
    std::atomic<int> frames_sent_{0};
    std::atomic<int> send_failures_{0};
    std::jthread thread_;  // last: started after, and stopped before, everything it uses
};

}  // namespace livecam::test
