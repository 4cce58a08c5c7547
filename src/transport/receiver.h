#pragma once

// The frame receiver, the network half of a viewer: announces the viewer to the forwarding
// relay with view requests, takes in the video fragments the relay forwards, reassembles
// frames and hands each accepted frame to the frame callback.
//
// It takes datagrams only from the IPv4 address that the last reset_destination resolved
// (any source port), and only video fragments of the actor its running view asks for. A
// relay that checks the viewer's address first answers a view request with a view challenge;
// the receiver echoes it at once as a challenge answer to the port it came from, the same
// size as the challenge, and nothing else. When fragments go missing, the receiver asks the
// relay for them again, and for a replay from the latest key frame when a frame is lost for
// good (receiver_core); those requests go to the configured peer only.
//
// Threads: host threads call every public function; start and stop are serialised by
// control_lock_. The event-loop thread runs every receive completion: the core's checks,
// challenge answers, reassembly, reception notice and repair, the sends the core asks for and
// the frame callback; the repair timer's completions too, which call the core's poll when its
// next deadline comes. It alone touches the receive buffer, the core and the timer. The
// announcement thread sends view requests and waits between them through the announce wait. The
// peer and the actor id are atomics; counters are atomics any thread may read. The frame callback
// is installed before start.

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <thread>

#include "support/mutex.h"
#include "transport/atomic_endpoint.h"
#include "transport/handler_memory.h"
#include "transport/receiver_core.h"

namespace livecam {

class receiver {
public:
    using frame_callback_type = std::function<void(unsigned char* frame, int length)>;
    // How the announcement thread waits between view requests: waits up to the duration and
    // returns false when the receiver is stopping. The real wait ends early at stop(); a wait
    // a test injects must end by itself, as stop() waits for the thread.
    using announce_wait = std::function<bool(std::chrono::milliseconds)>;

    // Opens a UDP socket on 0.0.0.0 port 0; nothing runs until start().
    // Throws boost::system::system_error when the socket cannot be opened or bound.
    explicit receiver(int viewer_id);
    receiver(int viewer_id, announce_wait wait);
    ~receiver();
    receiver(const receiver&) = delete;
    receiver& operator=(const receiver&) = delete;

    void set_frame_callback(frame_callback_type callback);
    // The actor asked for; a change reaches the view requests at the next start.
    void set_actor_id(int actor_id);
    // Resolves host with port "3001" as the peer. Throws boost::system::system_error.
    void reset_destination(const char* host);
    // Starts the event-loop and announcement threads; a second start is ignored.
    void start();
    // Stops both threads and waits for them; harmless when stopped.
    void stop();

    receiver_counters counters() const;
    // The local port the system chose for the socket.
    std::uint16_t local_port() const;

private:
    void receive_next();
    void handle_datagram(std::size_t length);
    void handle_deadline();
    void send_and_deliver(std::chrono::steady_clock::time_point now);
    void send_outbox();
    void arm_timer();
    void send_control(std::span<const unsigned char> message,
                      const boost::asio::ip::udp::endpoint& to);
    void announce();
    bool wait_unless_stopping(std::chrono::milliseconds duration);

    const std::int32_t viewer_id_;
    const announce_wait wait_;
    std::atomic<std::int32_t> actor_id_{0};
    std::int32_t view_actor_id_ = 0;  // written by start before the threads begin
    // Outlives the io_context, which frees the timer's pending waits when it goes.
    handler_memory timer_memory_;
    boost::asio::io_context context_;
    boost::asio::ip::udp::socket socket_;
    atomic_endpoint peer_;
    frame_callback_type frame_callback_;

    mutex control_lock_;
    bool running_ LIVECAM_GUARDED_BY(control_lock_) = false;
    bool receive_pending_ = false;  // event-loop thread, or a host thread while it is not running
    std::thread event_loop_;
    std::thread announcer_;

    mutex announce_lock_;
    condition_variable announce_wake_;
    bool stopping_ LIVECAM_GUARDED_BY(announce_lock_) = false;

    std::array<unsigned char, 1500> receive_buffer_{};
    boost::asio::ip::udp::endpoint receive_source_;
    receiver_core core_;
    boost::asio::steady_timer timer_;
    std::optional<std::chrono::steady_clock::time_point> armed_deadline_;  // of the timer's wait

    std::atomic<std::uint64_t> receive_errors_{0};
    std::atomic<std::uint64_t> view_requests_sent_{0};
};

}  // namespace livecam
