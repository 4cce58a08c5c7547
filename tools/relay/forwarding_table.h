#pragma once

// What the relay knows and does with each datagram: which viewer watches which actor, which
// source publishes each actor, and the fragments since each actor's latest key frame, which a
// newly subscribed viewer gets at once. All state is bounded; the oldest entries make room,
// but a live publisher is never pushed out. Single-threaded; nothing is allocated per datagram (an
// actor's cache is allocated when the actor first appears).

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "relay_options.h"
#include "relay_socket.h"

namespace livecam::relay {

using clock = std::chrono::steady_clock;

struct relay_counters {
    std::uint64_t datagrams_in = 0;
    std::uint64_t view_requests = 0;
    std::uint64_t reception_notices = 0;
    std::uint64_t dropped_malformed = 0;
    std::uint64_t dropped_unknown_kind = 0;
    std::uint64_t dropped_foreign_publisher = 0;
    std::uint64_t dropped_actor_table_full = 0;
};

class forwarding_table {
public:
    forwarding_table(const relay_options& options, relay_socket& socket);

    void handle(std::span<const unsigned char> datagram, const received_datagram& info,
                clock::time_point now);
    // Forgets silent viewers and publishers.
    void expire(clock::time_point now);

    std::size_t actor_count() const { return actors_.size(); }
    std::size_t viewer_count() const { return viewers_.size(); }
    const relay_counters& counters() const { return counters_; }

private:
    struct fragment_place {
        std::uint32_t offset;
        std::uint32_t length;
    };

    // Every fragment from the latest key frame on, in arrival order, up to a bound.
    struct key_frame_cache {
        std::unique_ptr<unsigned char[]> bytes;
        std::size_t used = 0;
        std::vector<fragment_place> fragments;
        bool open = false;  // a key frame started it and it has not overflowed

        key_frame_cache();
        void add(std::span<const unsigned char> datagram, bool starts_key_frame);
        void clear();
    };

    struct actor_entry {
        std::int32_t actor_id = 0;
        udp_address publisher;
        clock::time_point last_heard;
        key_frame_cache cache;
    };

    struct subscription {
        udp_address viewer;
        std::uint32_t local_address = 0;  // network byte order
        std::int32_t actor_id = 0;
        clock::time_point last_request;
    };

    void forward_fragment(std::span<const unsigned char> datagram, const received_datagram& info,
                          std::int32_t actor_id, bool starts_key_frame, clock::time_point now);
    void subscribe(const received_datagram& info, std::int32_t actor_id, clock::time_point now);
    void replay(const actor_entry& actor, const subscription& viewer);
    void send(std::span<const unsigned char> datagram, const subscription& viewer);
    actor_entry* find_actor(std::int32_t actor_id);
    // Null when the table is full of live actors.
    actor_entry* add_actor(std::int32_t actor_id, const udp_address& publisher,
                           clock::time_point now);

    const relay_options options_;
    relay_socket& socket_;
    std::vector<actor_entry> actors_;
    std::vector<subscription> viewers_;
    relay_counters counters_;
};

}  // namespace livecam::relay
