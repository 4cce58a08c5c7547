#pragma once

#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace livecam::test {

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

    int client_side_ = -1;
    int target_side_ = -1;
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
};

// Which way the faults apply; the other way passes untouched.
enum class impaired_direction {
    toward_target,  // e.g. actor -> relay
    toward_client,  // e.g. relay -> viewer; the viewer's view requests pass untouched
};

// A UDP pass-through like udp_impairment, with faults drawn from a seeded random source
// instead of a fixed cycle: the same seed gives the same fate to the n-th datagram.
// Threads: its own worker thread owns the sockets and the queue of waiting datagrams; other
// threads only read the atomic counters.
class udp_random_impairment {
public:
    udp_random_impairment(const std::string& listen_address, std::uint16_t port,
                          const std::string& target_address, std::uint16_t target_port,
                          random_faults faults, impaired_direction direction);
    ~udp_random_impairment();
    udp_random_impairment(const udp_random_impairment&) = delete;
    udp_random_impairment& operator=(const udp_random_impairment&) = delete;

    // Datagrams taken in the impaired direction, and what happened to them.
    std::uint64_t taken() const { return taken_.load(); }
    std::uint64_t dropped() const { return dropped_.load(); }
    std::uint64_t duplicated() const { return duplicated_.load(); }
    std::uint64_t reordered() const { return reordered_.load(); }

private:
    struct waiting {
        std::chrono::steady_clock::time_point due;
        bool toward_target;
        std::vector<unsigned char> bytes;
    };

    void run();
    void pass_on(bool toward_target, const unsigned char* data, std::size_t length);

    int client_side_ = -1;
    int target_side_ = -1;
    random_faults faults_;
    impaired_direction direction_;
    sockaddr_in client_{};
    bool have_client_ = false;
    std::atomic<bool> stopping_{false};
    std::atomic<std::uint64_t> taken_{0};
    std::atomic<std::uint64_t> dropped_{0};
    std::atomic<std::uint64_t> duplicated_{0};
    std::atomic<std::uint64_t> reordered_{0};
    std::thread worker_;
};

}  // namespace livecam::test
