#pragma once

// What the receiver does with each datagram, without a socket: it takes datagrams only from
// the peer's address and video fragments only of the running view's actor, echoes the peer's
// view challenges, sends the reception notice on the first fragment, reassembles frames and
// chooses the frames to show. The messages it owes wait in a small outbox that the caller
// sends and clears after every call; the frames to show are taken one by one after every call.
//
// Single-threaded: one thread calls everything but counters(), which any thread may call.
// Nothing is allocated after construction.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "transport/datagram_header.h"
#include "transport/reassembly.h"

namespace livecam {

struct receiver_counters {
    std::uint64_t datagrams_taken = 0;         // video fragments stored
    std::uint64_t dropped_foreign_source = 0;  // not from the configured peer's address
    std::uint64_t dropped_not_video = 0;       // byte 0 is not 0
    std::uint64_t dropped_wrong_actor = 0;     // fragments of another actor
    std::uint64_t dropped_malformed = 0;       // bounds of the format broken
    std::uint64_t dropped_too_long = 0;        // frame larger than a slot
    std::uint64_t dropped_duplicate = 0;
    std::uint64_t receive_errors = 0;
    std::uint64_t view_requests_sent = 0;
    std::uint64_t notices_sent = 0;
    std::uint64_t challenges_answered = 0;  // view challenges echoed to the relay
    reassembly_counters frames;
};

// A message the receiver owes: to the source of the datagram being handled (challenge answers,
// reception notices) or to the peer.
struct outgoing_message {
    enum class destination { source, peer };

    destination to = destination::source;
    std::size_t length = 0;
    std::array<unsigned char, repair_request_size> bytes{};

    std::span<const unsigned char> message() const { return {bytes.data(), length}; }
};

class receiver_core {
public:
    using clock = std::chrono::steady_clock;
    static constexpr std::size_t outbox_capacity = 16;

    explicit receiver_core(std::int32_t viewer_id);

    // The actor whose fragments are taken from now on; the receiver sets it at every start.
    void set_view_actor(std::int32_t actor_id);

    // One datagram as received. Addresses are IPv4 in host order; the peer's is nothing until
    // a destination is set, and then nothing is taken.
    void handle(std::span<const unsigned char> datagram, std::uint32_t source_address,
                std::optional<std::uint32_t> peer_address, clock::time_point now);

    // The next frame to show (it may be empty), in place in its slot: valid until the next
    // handle. Nothing when no frame is ready.
    std::optional<std::span<unsigned char>> take_frame();

    std::span<const outgoing_message> outbox() const { return {outbox_.data(), outbox_used_}; }
    void clear_outbox() { outbox_used_ = 0; }

    // receive_errors and view_requests_sent are the receiver's own: 0 here.
    receiver_counters counters() const;

private:
    bool answer_challenge(std::span<const unsigned char> datagram);
    void send_notice();
    void post(outgoing_message::destination to, std::span<const unsigned char> message);

    const std::int32_t viewer_id_;
    std::int32_t view_actor_id_ = 0;
    bool notice_sent_ = false;
    reassembly frames_;
    std::array<outgoing_message, outbox_capacity> outbox_{};
    std::size_t outbox_used_ = 0;

    std::atomic<std::uint64_t> datagrams_taken_{0};
    std::atomic<std::uint64_t> dropped_foreign_source_{0};
    std::atomic<std::uint64_t> dropped_not_video_{0};
    std::atomic<std::uint64_t> dropped_wrong_actor_{0};
    std::atomic<std::uint64_t> dropped_malformed_{0};
    std::atomic<std::uint64_t> dropped_too_long_{0};
    std::atomic<std::uint64_t> dropped_duplicate_{0};
    std::atomic<std::uint64_t> notices_sent_{0};
    std::atomic<std::uint64_t> challenges_answered_{0};
};

}  // namespace livecam
