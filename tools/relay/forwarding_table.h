#pragma once

// What the relay knows and does with each datagram: which viewer watches which actor, which
// source publishes each actor, and the fragments since each actor's latest key frame, which a
// newly subscribed viewer gets at once.
//
// Safe on an open network by default:
// - A viewer is served only once it has shown that it receives at its address: a view request
//   is answered with a challenge (a token of relay_tokens, no larger than 3x the request, and
//   nothing is stored), and only the viewer's answer subscribes it. Each answer gives consent
//   for consent_lifetime; the viewer's periodic requests and answers renew it. With
//   unvalidated_viewers, a view request alone subscribes, as peers without challenges expect.
// - An actor id with a key is published only from an endpoint that has proven the key: the
//   relay challenges each other source of the id, and the newest endpoint to prove it takes
//   the id at once. Other ids belong to their first source until it falls silent.
// - One source address holds a bounded number of actor ids and subscriptions, and a full table
//   never gives up a live publisher, nor a validated viewer for an unvalidated one.
//
// Loss repair: a validated viewer may ask for fragments again (repair request) or for a replay
// from the latest key frame (resync request); the relay answers from its cache, within a
// credit of half the bytes it forwarded to that viewer. It also watches each publisher's
// stream for missing fragments (a later fragment shows the gap, or a frame is overdue by the
// stream's cadence) and asks the publisher for them, and asks again for those a viewer wants
// that the cache still lacks; it never asks for a fragment within 50 ms of asking for it
// before. They come back as ordinary fragments and go to every subscriber. The caller calls
// poll() when next_deadline() comes.
//
// All state is bounded. Single-threaded; nothing is allocated per datagram (an actor's cache
// is allocated when the actor first appears).

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "actor_keys.h"
#include "relay_options.h"
#include "relay_socket.h"
#include "relay_tokens.h"
#include "transport/frame_cadence.h"

namespace livecam::relay {

using clock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds consent_lifetime{30};

struct relay_counters {
    std::uint64_t datagrams_in = 0;
    std::uint64_t view_requests = 0;
    std::uint64_t reception_notices = 0;
    std::uint64_t challenges_sent = 0;  // view and publisher challenges
    std::uint64_t challenges_answered = 0;
    std::uint64_t dropped_malformed = 0;
    std::uint64_t dropped_unknown_kind = 0;
    std::uint64_t dropped_foreign_publisher = 0;
    std::uint64_t dropped_actor_table_full = 0;
    std::uint64_t dropped_viewer_table_full = 0;
    std::uint64_t dropped_unvalidated = 0;       // answers with a wrong or stale token
    std::uint64_t dropped_per_source_limit = 0;  // ids or subscriptions past a source's share
    std::uint64_t dropped_bad_key = 0;  // fragments of a keyed id from elsewhere, bad proofs
    std::uint64_t repair_requests = 0;  // from viewers
    std::uint64_t fragments_repaired = 0;
    // Fragments asked for but not sent (no credit, not cached; a whole frame whose count the
    // cache does not show counts once), and resyncs refused.
    std::uint64_t repairs_refused = 0;
    std::uint64_t resyncs = 0;
    std::uint64_t publisher_repair_requests = 0;  // sent to publishers
};

class forwarding_table {
public:
    forwarding_table(const relay_options& options, relay_socket& socket);

    void handle(std::span<const unsigned char> datagram, const received_datagram& info,
                clock::time_point now);
    // Forgets silent viewers and publishers.
    void expire(clock::time_point now);
    // Asks publishers for the frames overdue at `now`.
    void poll(clock::time_point now);
    // When poll() has something to do next; nothing when it has nothing.
    std::optional<clock::time_point> next_deadline() const;
    // Replaces every key; an endpoint that proved a key that stays the same keeps its claim.
    void set_actor_keys(std::vector<actor_key> keys);

    std::size_t actor_count() const { return actors_.size(); }
    std::size_t viewer_count() const { return viewers_.size(); }
    const relay_counters& counters() const { return counters_; }

private:
    struct fragment_place {
        std::uint32_t offset;
        std::uint32_t length;
        clock::time_point arrived;  // when it was forwarded to the subscribers
    };

    // Every fragment from the latest key frame on, in arrival order, up to a bound.
    struct key_frame_cache {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t used = 0;
        std::vector<fragment_place> fragments;
        bool open = false;  // a key frame started it and it has not overflowed
        std::int32_t key_sequence = 0;

        key_frame_cache();
        void add(std::span<const unsigned char> datagram, std::int32_t sequence,
                 bool starts_key_frame, clock::time_point now);
        void clear();
        std::span<const unsigned char> at(const fragment_place& place) const {
            return {bytes.get() + place.offset, place.length};
        }
    };

    // The fragments seen of a publisher's latest frame, to find the ones that went missing.
    struct frame_watch {
        bool started = false;
        std::int32_t sequence = 0;
        int fragment_count = 0;
        std::bitset<max_fragment_count> received;
    };

    // Fragments of a frame the relay asked the publisher for, and when.
    struct publisher_ask {
        std::int32_t sequence = -1;  // none
        clock::time_point at;
        std::bitset<max_fragment_count> named;
    };

    struct actor_entry {
        std::int32_t actor_id = 0;
        udp_address publisher;
        std::uint32_t publisher_local_address = 0;  // where the publisher sends to
        clock::time_point last_heard;
        key_frame_cache cache;
        frame_watch latest;
        frame_cadence cadence;
        std::array<publisher_ask, 8> recent_asks{};  // a ring, the oldest overwritten
        std::size_t next_ask = 0;

        // Another publisher endpoint took the id: what the relay knew of the stream goes.
        void forget_stream() {
            cache.clear();
            latest = {};
            cadence.reset();
        }
    };

    struct keyed_actor {
        actor_key key;
        udp_address proven;  // the endpoint that proved the key last; none yet when unset
    };

    struct subscription {
        udp_address viewer;
        std::uint32_t local_address = 0;  // network byte order
        std::int32_t actor_id = 0;
        clock::time_point last_request;
        clock::time_point last_consent;  // the viewer's latest good answer
        bool consented = false;          // it has answered at least once
        std::int64_t repair_credit = 0;  // bytes of repair it may still be sent
        clock::time_point last_resync;
    };

    void forward_fragment(std::span<const unsigned char> datagram, const received_datagram& info,
                          const datagram_header& header, bool starts_key_frame,
                          clock::time_point now);
    // The actor entry the fragment may go through; null when it is dropped.
    actor_entry* publisher_entry(const received_datagram& info, std::int32_t actor_id,
                                 clock::time_point now);
    void answer_view_request(const received_datagram& info, std::int32_t actor_id,
                             std::int32_t viewer_id, clock::time_point now);
    void take_challenge_answer(std::span<const unsigned char> datagram,
                               const received_datagram& info, std::int32_t actor_id,
                               clock::time_point now);
    void take_publisher_proof(std::span<const unsigned char> datagram,
                              const received_datagram& info, std::int32_t actor_id,
                              clock::time_point now);
    void take_repair_request(std::span<const unsigned char> datagram,
                             const received_datagram& info, clock::time_point now);
    void take_resync_request(const received_datagram& info, std::int32_t actor_id,
                             clock::time_point now);
    // The viewer's subscription to actor_id, when it may be sent repairs.
    subscription* repairable(const received_datagram& info, std::int32_t actor_id,
                             clock::time_point now);
    // Notes a publisher's fragment and asks the publisher for what went missing before it.
    void watch_publisher(actor_entry& actor, const datagram_header& header, clock::time_point now);
    // Asks for what the latest frame lacks, as the frame after it is begun or overdue.
    void ask_latest_lacking(actor_entry& actor, clock::time_point now);
    // Asks the publisher for fragments, leaving out those asked for within the last publisher
    // round trip.
    void ask_publisher(actor_entry& actor, std::int32_t sequence, int fragment_count,
                       std::bitset<max_fragment_count> missing, clock::time_point now);
    void challenge(message_kind kind, const received_datagram& info, std::int32_t actor_id,
                   std::int32_t viewer_id, clock::time_point now);
    void subscribe(const received_datagram& info, std::int32_t actor_id, bool consent,
                   clock::time_point now);
    // Where a new subscription goes; null when it may not have one.
    subscription* make_room_for_viewer(const udp_address& source, bool consent,
                                       clock::time_point now);
    bool is_current(const subscription& viewer, clock::time_point now) const;
    bool has_consent(const subscription& viewer, clock::time_point now) const;
    void replay(const actor_entry& actor, const subscription& viewer);
    void send(std::span<const unsigned char> datagram, const subscription& viewer);
    actor_entry* find_actor(std::int32_t actor_id);
    keyed_actor* find_key(std::int32_t actor_id);
    // Null when the table is full of live actors or the source holds its share of ids.
    actor_entry* add_actor(std::int32_t actor_id, const udp_address& publisher,
                           clock::time_point now);

    const relay_options options_;
    relay_socket& socket_;
    const relay_tokens tokens_;
    std::vector<actor_entry> actors_;
    std::vector<subscription> viewers_;
    std::vector<keyed_actor> keys_;  // sorted by actor id
    std::array<unsigned char, challenge_size> challenge_bytes_{};  // until the next flush
    std::array<unsigned char, repair_request_size> repair_bytes_{};  // until the next flush
    relay_counters counters_;
};

}  // namespace livecam::relay
