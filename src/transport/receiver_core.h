#pragma once

// What the receiver does with each datagram, without a socket: it takes datagrams only from
// the peer's address and video fragments only of the running view's actor, echoes the peer's
// view challenges, sends the reception notice on the first fragment, reassembles frames and
// chooses the frames to show. The messages it owes wait in a small outbox that the caller
// sends and clears after every call; the frames to show are taken one by one after every call.
//
// Loss repair: when a frame lacks fragments (a later fragment shows the gap, or nothing came
// for a short while after its latest one) or a whole frame is missing (between two others, or
// overdue by the stream's cadence before the next one comes), the core asks the peer for
// exactly what is missing with repair requests on repair_schedule's back-off, and the frames
// after it wait in their slots. An overdue frame of which nothing came, and after which
// nothing came either, may never have been sent: giving it up asks for no resync. A frame that
// cannot be repaired is given up; once the stream can go on only from a key frame, the core asks
// the peer to replay from the latest key frame with resync requests, at most one per 500 ms,
// backing off to one per 4 s. The caller calls poll() when next_deadline() comes.
//
// Play-out: frames that complete together (those that waited behind a repaired one) are
// handed on no closer than half the stream's frame period apart (at most 50 ms), so that each
// stays on screen for a while; the period is the cadence's.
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
#include "transport/frame_cadence.h"
#include "transport/reassembly.h"
#include "transport/repair_schedule.h"

namespace livecam {

struct receiver_counters {
    std::uint64_t datagrams_taken = 0;         // video fragments stored
    std::uint64_t dropped_foreign_source = 0;  // not from the configured peer's address
    std::uint64_t dropped_not_video = 0;       // byte 0 is not 0
    std::uint64_t dropped_wrong_actor = 0;     // fragments of another actor
    std::uint64_t dropped_malformed = 0;       // bounds of the format broken
    std::uint64_t dropped_too_long = 0;        // frame larger than a slot
    std::uint64_t dropped_duplicate = 0;       // stored already, or of a frame shown or given up
    std::uint64_t receive_errors = 0;
    std::uint64_t view_requests_sent = 0;
    std::uint64_t notices_sent = 0;
    std::uint64_t challenges_answered = 0;  // view challenges echoed to the relay
    std::uint64_t repair_requests_sent = 0;
    std::uint64_t resync_requests_sent = 0;
    std::uint64_t fragments_repaired = 0;  // stored after a repair request named their frame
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
    // Room for the frames that wait behind one being repaired (about half a second of video).
    static constexpr int slot_count = 16;

    explicit receiver_core(std::int32_t viewer_id);

    // The actor whose fragments are taken from now on; the receiver sets it at every start.
    void set_view_actor(std::int32_t actor_id);

    // One datagram as received. Addresses are IPv4 in host order; the peer's is nothing until
    // a destination is set, and then nothing is taken.
    void handle(std::span<const unsigned char> datagram, std::uint32_t source_address,
                std::optional<std::uint32_t> peer_address, clock::time_point now);

    // Sends the repair and resync requests due at `now` and gives up frames past repair.
    void poll(clock::time_point now);
    // When poll() has something to do next; nothing when it has nothing.
    std::optional<clock::time_point> next_deadline() const;

    // The next frame to show (it may be empty), in place in its slot: valid until the next
    // handle or poll. Nothing when no frame is ready.
    std::optional<std::span<unsigned char>> take_frame(clock::time_point now);

    std::span<const outgoing_message> outbox() const { return {outbox_.data(), outbox_used_}; }
    void clear_outbox() { outbox_used_ = 0; }

    // receive_errors and view_requests_sent are the receiver's own: 0 here.
    receiver_counters counters() const;

private:
    bool answer_challenge(std::span<const unsigned char> datagram);
    void send_notice();
    void post(outgoing_message::destination to, std::span<const unsigned char> message);
    void note_missing(std::int32_t sequence, int fragment_index, clock::time_point now);
    std::optional<std::int32_t> last_shown() const;  // of the view's actor
    bool is_late(std::int32_t sequence) const;
    bool is_past(std::int32_t sequence) const;
    void run_schedule(clock::time_point now);
    void forget_settled();
    void ask_repair(std::int32_t sequence, clock::time_point now);
    bool must_wait(int complete_position) const;
    bool key_frame_waiting() const;  // complete, so the stream goes on from it
    void note_overdue(std::int32_t sequence, clock::time_point now);
    bool known_sent(std::int32_t sequence) const;
    clock::duration release_spacing() const;
    void stream_broken(clock::time_point now);
    void send_resync(clock::time_point now);

    const std::int32_t viewer_id_;
    std::int32_t view_actor_id_ = 0;
    bool notice_sent_ = false;
    reassembly frames_{slot_count};
    repair_schedule repairs_;
    bool shown_this_actor_ = false;                  // a frame of the view's actor has been shown
    frame_cadence cadence_;                          // of the frames a fragment came of
    clock::time_point newest_fragment_at_;           // when the newest frame's latest fragment came
    std::optional<clock::time_point> last_release_;  // when take_frame last gave a frame
    std::optional<clock::time_point> release_due_;   // when a frame held for play-out may go
    bool awaiting_key_ = false;                      // given up, so only a key frame goes on
    clock::time_point next_resync_;
    clock::duration resync_back_off_{};
    std::optional<clock::time_point> last_resync_;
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
    std::atomic<std::uint64_t> repair_requests_sent_{0};
    std::atomic<std::uint64_t> resync_requests_sent_{0};
    std::atomic<std::uint64_t> fragments_repaired_{0};
};

}  // namespace livecam
