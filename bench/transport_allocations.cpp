// Heap allocations per datagram in steady state: the sender sending frames, the receiver
// taking them in, and the relay's forwarding of one actor to ten viewers. Goal: 0 for each.

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "forwarding_table.h"
#include "relay_socket.h"
#include "transport/datagram_header.h"
#include "transport/receiver.h"
#include "transport/sender.h"
#include "transport_measure.h"

namespace livecam::bench {
namespace {

constexpr int actor_id = 5;
constexpr int frame_length = 988 * 9 + 500;  // ten fragments
constexpr int frames = 1000;

std::vector<unsigned char> key_frame() {
    std::vector<unsigned char> frame(frame_length, 0x41);
    frame[4] = 0x67;
    return frame;
}

double sender_allocations() {
    plain_socket sink("127.0.3.60", 3001);  // never read: a full buffer drops, sends still succeed
    sender sending(actor_id, [](std::chrono::milliseconds) {});
    sending.reset_destination("127.0.3.60");
    const auto frame = key_frame();
    for (int i = 0; i < 10; ++i) sending.send_frame(frame.data(), frame_length);
    const std::uint64_t before = heap_allocations();
    const std::uint64_t sent_before = sending.counters().datagrams_sent;
    for (int i = 0; i < frames; ++i) sending.send_frame(frame.data(), frame_length);
    return static_cast<double>(heap_allocations() - before) /
           static_cast<double>(sending.counters().datagrams_sent - sent_before);
}

double receiver_allocations() {
    plain_socket relay("127.0.3.61", 3001);
    receiver receiving(1);
    std::atomic<std::uint64_t> shown{0};
    receiving.set_frame_callback([&](unsigned char*, int) { shown.fetch_add(1); });
    receiving.set_actor_id(actor_id);
    receiving.reset_destination("127.0.3.61");
    receiving.start();
    const sockaddr_in to = ipv4("127.0.0.1", receiving.local_port());
    std::vector<unsigned char> datagram(max_datagram_size, 0x41);
    std::uint64_t sent = 0;
    auto send_frames = [&](int count, std::int32_t first) {
        for (std::int32_t sequence = first; sequence < first + count; ++sequence) {
            for (int index = 0; index < 10; ++index) {
                encode_header({0, static_cast<std::uint8_t>(index), 10,
                               static_cast<std::uint16_t>(sequence), actor_id},
                              std::span(datagram).first<header_size>());
                datagram[header_size + 4] = 0x67;
                sendto(relay.descriptor(), datagram.data(), datagram.size(), 0,
                       reinterpret_cast<const sockaddr*>(&to), sizeof to);
                ++sent;
            }
            // Let the receiver keep up, so that nothing overflows.
            const auto start = std::chrono::steady_clock::now();
            while (receiving.counters().datagrams_taken < sent && seconds_since(start) < 0.1)
                std::this_thread::yield();
        }
    };
    send_frames(10, 1);  // warm up (the notice, the first frames)
    const std::uint64_t before = heap_allocations();
    const std::uint64_t taken_before = receiving.counters().datagrams_taken;
    send_frames(frames, 11);
    const std::uint64_t counted = heap_allocations() - before;
    const std::uint64_t taken = receiving.counters().datagrams_taken - taken_before;
    receiving.stop();
    return static_cast<double>(counted) / static_cast<double>(taken);
}

double relay_allocations() {
    using namespace livecam::relay;
    relay_options options;
    relay_socket socket(ipv4("127.0.3.62", 0).sin_addr, 3001);
    forwarding_table table(options, socket);
    std::vector<std::unique_ptr<plain_socket>> viewers;
    std::array<unsigned char, header_size> request;
    encode_header(control_header(message_kind::view_request, actor_id, 1), request);
    const auto now = clock::now();
    for (int i = 0; i < 10; ++i) {
        viewers.push_back(std::make_unique<plain_socket>("127.0.3.63", 0));
        received_datagram from{
            header_size,
            false,
            {ipv4("127.0.3.63", 0).sin_addr.s_addr, htons(viewers.back()->port())},
            ipv4("127.0.3.62", 0).sin_addr.s_addr};
        table.handle(request, from, now);
    }
    const received_datagram from_actor{max_datagram_size,
                                       false,
                                       {ipv4("127.0.3.64", 0).sin_addr.s_addr, htons(4000)},
                                       ipv4("127.0.3.62", 0).sin_addr.s_addr};
    std::vector<unsigned char> datagram(max_datagram_size, 0x41);
    auto forward_frames = [&](int count, std::int32_t first) {
        for (std::int32_t sequence = first; sequence < first + count; ++sequence) {
            for (int index = 0; index < 10; ++index) {
                encode_header({0, static_cast<std::uint8_t>(index), 10,
                               static_cast<std::uint16_t>(sequence), actor_id},
                              std::span(datagram).first<header_size>());
                datagram[header_size + 4] = sequence % 10 == 1 ? 0x67 : 0x41;  // key frames too
                table.handle(datagram, from_actor, clock::now());
            }
            table.expire(clock::now());
        }
    };
    forward_frames(20, 1);  // warm up: the actor appears, its cache is made
    const std::uint64_t before = heap_allocations();
    const std::uint64_t datagrams_before = table.counters().datagrams_in;
    forward_frames(frames, 21);
    return static_cast<double>(heap_allocations() - before) /
           static_cast<double>(table.counters().datagrams_in - datagrams_before);
}

}  // namespace
}  // namespace livecam::bench

int main() {
    using namespace livecam::bench;
    const std::uint64_t before = heap_allocations();
    int* volatile probe = new int(1);  // the counter itself must see this one
    delete probe;
    std::printf(
        "heap allocations per datagram in steady state (goal: 0; counter check: %llu of 1)\n",
        static_cast<unsigned long long>(heap_allocations() - before));
    std::printf("  sender:   %.4f\n", sender_allocations());
    std::printf("  receiver: %.4f\n", receiver_allocations());
    std::printf("  relay:    %.4f (1 actor to 10 viewers)\n", relay_allocations());
}
