#pragma once

// The frame sender, the network half of an actor: cuts each encoded frame into video
// fragments and sends them, paced, to the forwarding relay on UDP port 3001.
//
// A relay that guards an actor id with a key challenges each new sender of that id; with a
// publish key set, the sender answers a publisher challenge from its destination with a
// publisher proof (the challenge and its MAC under the key) and asks for a key frame, so
// that viewers get a picture as soon as the relay takes the stream.
//
// The sender keeps its most recent datagrams (history_datagrams of them, about a second of
// stream) and, when its destination sends a repair request for its actor id, sends the
// named fragments that it still holds again, byte for byte, in index order. Repairs spend a
// credit that half of every stream byte earns (capped at repair_credit_cap bytes); a
// fragment that does not fit the credit is not sent.
//
// Threads: send_frame runs on the caller's thread (the actor's capture thread), one call at a
// time. reset_destination runs on a host thread at any time; the destination is one atomic
// word, so each datagram goes wholly to the old or the new one. The sender's own event-loop
// thread keeps one receive pending on the socket, answers publisher challenges and repair
// requests and ignores everything else. The history and the repair credit are guarded by
// history_lock_, which each side holds only to copy one datagram in or out, never across a
// send. set_publish_key runs on a host thread; the key is guarded by key_lock_. The key
// frame request and the counters are atomics that any thread may read.

#include <array>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "support/mutex.h"
#include "transport/atomic_endpoint.h"
#include "transport/datagram_header.h"
#include "transport/repair_credit.h"
#include "transport/sent_history.h"

namespace livecam {

struct sender_counters {
    std::uint64_t frames = 0;  // frames handed to send_frame
    std::uint64_t datagrams_sent = 0;
    std::uint64_t bytes_sent = 0;         // of those datagrams, headers included
    std::uint64_t send_failures = 0;      // frames ended early by a failed send
    std::uint64_t datagrams_ignored = 0;  // any other datagrams that reached the socket
    std::uint64_t proofs_sent = 0;        // publisher challenges answered
    std::uint64_t repair_requests = 0;    // repair requests taken from the destination
    std::uint64_t fragments_resent = 0;
    std::uint64_t repair_bytes_resent = 0;
    std::uint64_t fragments_refused = 0;  // asked for, but beyond the repair credit
    std::uint64_t fragments_missing = 0;  // asked for, but no longer (or never) held
};

class sender {
public:
    // The datagrams kept for repair: 256 slots of 1000 bytes.
    static constexpr std::size_t history_datagrams = 256;
    static constexpr std::size_t repair_credit_cap = 64 * 1024;

    // How the sender waits between fragments; the real sleep unless a test drives it.
    using pause_function = std::function<void(std::chrono::milliseconds)>;

    // Opens a UDP socket on 0.0.0.0 port 0 and starts the event-loop thread.
    // Throws boost::system::system_error when the socket cannot be opened or bound, and
    // std::runtime_error when the cryptography library cannot start.
    explicit sender(int actor_id);
    sender(int actor_id, pause_function pause);
    ~sender();
    sender(const sender&) = delete;
    sender& operator=(const sender&) = delete;

    // Cuts one encoded frame into video fragments and sends them, paced, to the
    // destination. Throws boost::system::system_error when a send fails.
    void send_frame(const unsigned char* data, int length);

    // Resolves host with port "3001" and makes it the destination.
    // Throws boost::system::system_error when it does not resolve.
    void reset_destination(const char* host);

    // The key with which the sender proves that it may send for its actor id; empty: none,
    // and publisher challenges are ignored. With a key and a destination, the sender offers
    // its relay a proof at once (reset_destination does too), so that a relay that guards
    // the id challenges it before its first frame.
    void set_publish_key(std::string_view key);
    // Whether a key frame was asked for since the last call; true once per request.
    bool take_key_frame_request();

    sender_counters counters() const;
    // The local port the system chose for the socket.
    std::uint16_t local_port() const;

private:
    void receive_next();
    bool answer_challenge(std::size_t length);
    bool answer_repair_request(std::size_t length);
    void record_sent(std::span<const unsigned char, header_size> header,
                     std::span<const unsigned char> payload);
    void offer_proof();

    const std::int32_t actor_id_;
    const pause_function pause_;
    boost::asio::io_context context_;
    boost::asio::ip::udp::socket socket_;
    atomic_endpoint destination_;
    std::uint16_t sequence_counter_ = 0;                // touched only by send_frame
    std::array<unsigned char, 1024> receive_buffer_{};  // event-loop thread only
    boost::asio::ip::udp::endpoint receive_source_;     // event-loop thread only
    // Event-loop thread only: a datagram from the history on its way out again.
    std::array<unsigned char, max_datagram_size> resend_buffer_{};
    mutex history_lock_;
    sent_history history_ LIVECAM_GUARDED_BY(history_lock_);
    repair_credit credit_ LIVECAM_GUARDED_BY(history_lock_);
    mutex key_lock_;
    // Wiped before it is replaced or freed.
    std::string publish_key_ LIVECAM_GUARDED_BY(key_lock_);
    std::atomic<bool> key_frame_wanted_{false};
    std::atomic<std::uint64_t> frames_{0};
    std::atomic<std::uint64_t> datagrams_sent_{0};
    std::atomic<std::uint64_t> bytes_sent_{0};
    std::atomic<std::uint64_t> send_failures_{0};
    std::atomic<std::uint64_t> datagrams_ignored_{0};
    std::atomic<std::uint64_t> proofs_sent_{0};
    std::atomic<std::uint64_t> repair_requests_{0};
    std::atomic<std::uint64_t> fragments_resent_{0};
    std::atomic<std::uint64_t> repair_bytes_resent_{0};
    std::atomic<std::uint64_t> fragments_refused_{0};
    std::atomic<std::uint64_t> fragments_missing_{0};
    std::thread event_loop_;
};

}  // namespace livecam
