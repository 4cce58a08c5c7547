#pragma once

#include <netinet/in.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace livecam::test {

// The two sockets of a UDP pass-through stage and the loop that moves datagrams through them:
// it listens on listen_address:port for clients and talks to target_address:target_port from
// listen_address, any port. The stage it runs decides each datagram's fate.
// Threads: run() and pass_on() belong to the stage's worker thread.
class udp_pump {
public:
    // What the stage does at each point of the loop.
    struct handlers {
        // Before every wait: sends what is due; returns the longest wait in ms.
        std::function<int()> before_wait;
        // A wait ended with nothing to take.
        std::function<void()> quiet;
        // A datagram from a client (toward_target) or from the target.
        std::function<void(bool toward_target, const unsigned char* data, std::size_t length)> take;
    };

    udp_pump(const std::string& listen_address, std::uint16_t port,
             const std::string& target_address, std::uint16_t target_port);
    ~udp_pump();
    udp_pump(const udp_pump&) = delete;
    udp_pump& operator=(const udp_pump&) = delete;

    // Takes datagrams both ways and hands them to the stage until `stopping`.
    void run(const std::atomic<bool>& stopping, const handlers& stage);
    // Sends a datagram on, to the target or to the last client (none before the first);
    // false if it was not sent.
    bool pass_on(bool toward_target, const unsigned char* data, std::size_t length) const;

private:
    int client_side_ = -1;
    int target_side_ = -1;
    sockaddr_in client_{};
    bool have_client_ = false;
};

// What the pass-through stage does with one datagram.
enum class impairment {
    pass,
    drop,
    duplicate,  // send it twice
    hold,       // send it after the next datagram (swaps the two), or after a quiet moment
};

// A named cycle of actions, applied to datagram 1, 2, 3, ... in turn.
struct impairment_pattern {
    std::string name;
    std::vector<impairment> steps;
};

// A UDP pass-through for tests: listens on listen_address:port, sends every datagram it gets
// on to target_address:target_port, impaired by the pattern, and passes replies from the
// target back, unimpaired, to the last client. Runs its own thread until destruction.
class udp_impairment {
public:
    udp_impairment(const std::string& listen_address, std::uint16_t port,
                   const std::string& target_address, std::uint16_t target_port,
                   impairment_pattern pattern);
    ~udp_impairment();
    udp_impairment(const udp_impairment&) = delete;
    udp_impairment& operator=(const udp_impairment&) = delete;

    // Datagrams from clients whose fate is settled: sent on (all copies) or dropped. A held
    // datagram counts once it has been sent.
    std::uint64_t settled() const { return settled_.load(); }
    // Datagrams sent on to the target, copies included.
    std::uint64_t forwarded() const { return forwarded_.load(); }

private:
    void run();

    udp_pump pump_;
    impairment_pattern pattern_;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> settled_{0};
    std::atomic<std::uint64_t> forwarded_{0};
    std::thread worker_;
};

}  // namespace livecam::test

namespace livecam::test {

// The seeded random faults of udp_random_impairment. Probabilities are per datagram.
struct random_faults {
    std::uint32_t seed = 1;
    double loss = 0;         // dropped alone
    double burst_start = 0;  // starts a burst of burst_length drops
    int burst_length = 0;
    double reorder = 0;  // held back behind the next few datagrams (reorder_delay_ms)
    int reorder_delay_ms = 30;
    double duplicate = 0;  // sent twice
    int jitter_ms = 0;     // every datagram waits a uniform 0..jitter_ms
    // The path's one-way delay: every datagram waits this long, either way, faults or not.
    int delay_ms = 0;
};

// Which way the faults apply; a way without faults passes datagrams untouched (but delayed).
enum class impaired_direction {
    toward_target,  // e.g. actor -> relay
    toward_client,  // e.g. relay -> viewer; the viewer's view requests pass untouched
    both,           // each way with its own random draw from the seed
};

// What one way through the stage saw.
struct direction_counts {
    std::uint64_t taken = 0;
    std::uint64_t dropped = 0;  // by the faults, or because every holding slot was in use
    std::uint64_t duplicated = 0;
    std::uint64_t reordered = 0;
    // Video fragments that are not ahead of the newest one seen this way. Frames go out in
    // sequence and fragments in index order, so on a path without reordering these are the
    // fragments sent again: repairs, replays, duplicates. Taken, and passed on.
    std::uint64_t repeats_taken = 0;
    std::uint64_t repeats_passed = 0;
};

// A video fragment (kind 0) or a repair request (kind 8) the stage dropped, by the faults or
// for want of a holding slot.
struct dropped_datagram {
    std::uint8_t kind = 0;
    std::int32_t sequence = 0;  // the fragment's frame, or the frame the request names
    // A fragment's own; for a request, the frame's count as the request gives it.
    std::uint8_t index = 0;
    std::uint8_t count = 0;
    bool repeat = false;  // a fragment not ahead of the newest one seen that way: sent again
};

// The start of a frame as the stage first took it, either way: the first bytes of the payload
// of its fragment 0, enough for the coded picture's first headers.
struct frame_start {
    static constexpr std::size_t kept_size = 256;
    std::int32_t sequence = 0;
    std::size_t length = 0;
    std::array<unsigned char, kept_size> payload{};
};

// A UDP pass-through like udp_impairment, with faults drawn from a seeded random source
// instead of a fixed cycle: the same seed gives the same fate to the n-th datagram each way.
// Delayed datagrams wait in slots allocated at the start; none is allocated per datagram.
// It logs the video fragments and repair requests it drops and the start of every frame it
// takes, in logs allocated at the start that stop filling when full.
// Threads: its own worker thread owns the sockets and the waiting datagrams; other threads
// only read the atomic counters.
class udp_random_impairment {
public:
    udp_random_impairment(const std::string& listen_address, std::uint16_t port,
                          const std::string& target_address, std::uint16_t target_port,
                          random_faults faults, impaired_direction direction);
    ~udp_random_impairment();
    udp_random_impairment(const udp_random_impairment&) = delete;
    udp_random_impairment& operator=(const udp_random_impairment&) = delete;

    // Datagrams taken in the impaired directions, and what happened to them.
    std::uint64_t taken() const { return total(&direction_counts::taken); }
    std::uint64_t dropped() const { return total(&direction_counts::dropped); }
    std::uint64_t duplicated() const { return total(&direction_counts::duplicated); }
    std::uint64_t reordered() const { return total(&direction_counts::reordered); }
    // One way, impaired or not.
    direction_counts counts(bool toward_target) const;
    // The logs so far, oldest first.
    std::vector<dropped_datagram> dropped_datagrams() const;
    std::vector<frame_start> frame_starts() const;

    // Datagrams that may wait at once, and the longest one that may wait.
    static constexpr std::size_t holding_slots = 512;
    static constexpr std::size_t max_held_size = 1500;
    // Entries each log keeps.
    static constexpr std::size_t dropped_datagram_slots = 8192;
    static constexpr std::size_t frame_start_slots = 1024;

private:
    struct atomic_counts {
        std::atomic<std::uint64_t> taken{0};
        std::atomic<std::uint64_t> dropped{0};
        std::atomic<std::uint64_t> duplicated{0};
        std::atomic<std::uint64_t> reordered{0};
        std::atomic<std::uint64_t> repeats_taken{0};
        std::atomic<std::uint64_t> repeats_passed{0};
    };

    std::uint64_t total(std::uint64_t direction_counts::*field) const;
    bool impairs(bool toward_target) const;
    void run();
    void log_drop(const dropped_datagram& datagram);
    void log_frame_start(std::int32_t sequence, const unsigned char* payload, std::size_t length);

    udp_pump pump_;
    random_faults faults_;
    impaired_direction direction_;
    std::atomic<bool> stopping_{false};
    std::array<atomic_counts, 2> counts_;  // [1]: toward the target
    // Written by the worker only; an entry is complete before the count covers it.
    std::vector<dropped_datagram> dropped_log_;
    std::atomic<std::size_t> dropped_logged_{0};
    std::vector<frame_start> frame_start_log_;
    std::atomic<std::size_t> frame_starts_logged_{0};
    std::thread worker_;
};

}  // namespace livecam::test
