// Receiver ingest: 1000-byte video fragments a second through the receiver's checks, storing
// and look-up, against a bare recvfrom loop on the same loopback. Goal: at least 0.7 of it.

#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "transport/datagram_header.h"
#include "transport/receiver.h"
#include "transport_measure.h"

namespace livecam::bench {
namespace {

constexpr const char* peer_address = "127.0.3.20";
constexpr int actor_id = 5;
constexpr int fragments_per_frame = 10;
constexpr auto blast_time = std::chrono::milliseconds(1500);
constexpr std::uint64_t window = 64;

struct figures {
    double per_second;
    std::uint64_t sent;
    std::uint64_t handled;
};

// Sends key frames of ten full fragments to `to` for blast_time, keeping at most `window`
// datagrams ahead of what has been handled so that no socket buffer overflows; then waits
// until `handled` stops growing. The rate runs from the first send to the last datagram
// handled.
figures blast(const plain_socket& from, const sockaddr_in& to,
              const std::function<std::uint64_t()>& handled) {
    std::vector<unsigned char> datagram(max_datagram_size, 0x41);
    std::uint64_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::int32_t sequence = 1; seconds_since(start) < blast_time.count() / 1000.0;
         ++sequence) {
        for (int index = 0; index < fragments_per_frame; ++index) {
            encode_header({0, static_cast<std::uint8_t>(index), fragments_per_frame,
                           static_cast<std::uint16_t>(sequence), actor_id},
                          std::span(datagram).first<header_size>());
            datagram[header_size + 4] = 0x67;  // every frame a key frame: each one is accepted
            // Wait for the receiving side, but not for datagrams that were lost.
            const auto wait_start = std::chrono::steady_clock::now();
            while (sent >= handled() + window && seconds_since(wait_start) < 0.005)
                std::this_thread::yield();
            if (sendto(from.descriptor(), datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to) > 0)
                ++sent;
        }
    }
    std::uint64_t last = handled();
    auto last_change = std::chrono::steady_clock::now();
    while (seconds_since(last_change) < 0.2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const std::uint64_t now = handled();
        if (now != last) {
            last = now;
            last_change = std::chrono::steady_clock::now();
        }
    }
    const double elapsed = std::chrono::duration<double>(last_change - start).count();
    return {static_cast<double>(last) / elapsed, sent, last};
}

figures measure_receiver() {
    plain_socket relay(peer_address, 3001);
    receiver receiving(1);
    std::uint64_t frames = 0;
    receiving.set_frame_callback([&](unsigned char*, int) { ++frames; });
    receiving.set_actor_id(actor_id);
    receiving.reset_destination(peer_address);
    receiving.start();
    const auto result = blast(relay, test::ipv4_endpoint("127.0.0.1", receiving.local_port()),
                              [&] { return receiving.counters().datagrams_taken; });
    receiving.stop();
    return result;
}

figures measure_bare() {
    plain_socket relay(peer_address, 3001);
    plain_socket bare("0.0.0.0", 0, 50);
    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> stopping{false};
    std::thread loop([&] {
        unsigned char buffer[1500];
        sockaddr_in source{};
        while (!stopping) {
            socklen_t size = sizeof source;
            if (recvfrom(bare.descriptor(), buffer, sizeof buffer, 0,
                         reinterpret_cast<sockaddr*>(&source), &size) > 0)
                received.fetch_add(1, std::memory_order_relaxed);
        }
    });
    const auto result =
        blast(relay, test::ipv4_endpoint("127.0.0.1", bare.port()), [&] { return received.load(); });
    stopping = true;
    loop.join();
    return result;
}

}  // namespace
}  // namespace livecam::bench

int main() {
    using namespace livecam::bench;
    figures best_receiver{0, 0, 0};
    figures best_bare{0, 0, 0};
    for (int round = 0; round < 2; ++round) {
        const figures bare = measure_bare();
        const figures receiving = measure_receiver();
        if (bare.per_second > best_bare.per_second) best_bare = bare;
        if (receiving.per_second > best_receiver.per_second) best_receiver = receiving;
    }
    std::printf("receiver ingest: %.0f fragments/s (%llu of %llu sent taken)\n",
                best_receiver.per_second, static_cast<unsigned long long>(best_receiver.handled),
                static_cast<unsigned long long>(best_receiver.sent));
    std::printf("bare recvfrom:   %.0f fragments/s (%llu of %llu sent received)\n",
                best_bare.per_second, static_cast<unsigned long long>(best_bare.handled),
                static_cast<unsigned long long>(best_bare.sent));
    std::printf("ratio to anchor: %.2f (goal: at least 0.70)\n",
                best_receiver.per_second / best_bare.per_second);
}
