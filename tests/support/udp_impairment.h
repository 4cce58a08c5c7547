#pragma once

#include <atomic>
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
