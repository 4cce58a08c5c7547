// Heap allocations per datagram in steady state: the sender sending frames, the receiver
// taking them in, the relay's forwarding of one actor to ten viewers (an actor id without a
// key, and one whose key the actor has proven), and the relay answering an attacker's
// datagrams with challenges and drops. Goal: 0 for each.

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "allocation_counter.h"
#include "forwarding_table.h"
#include "relay_socket.h"
#include "transport/datagram_header.h"
#include "transport/publisher_key.h"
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

// Sends ten frames first, so that allocations made on first use are left out. It then counts
// allocations over 1000 frames and divides by the datagrams sent in that span.
double sender_allocations() {
    // The sink only has to exist at the destination address. What it receives is never read.
    plain_socket sink("127.0.3.60", 3001);  // never read: a full buffer drops, sends still succeed
    sender sending(actor_id, [](std::chrono::milliseconds) {});
    sending.reset_destination("127.0.3.60");
    const auto frame = key_frame();
    for (int i = 0; i < 10; ++i) sending.send_frame(frame.data(), frame_length);
    const std::uint64_t before = heap_allocations();
    const std::uint64_t sent_before = sending.counters().datagrams_sent;
    for (int i = 0; i < frames; ++i) sending.send_frame(frame.data(), frame_length);
    // If 1000 frames go out as 10000 datagrams with 50 allocations, the result is 0.005.
    return static_cast<double>(heap_allocations() - before) /
           static_cast<double>(sending.counters().datagrams_sent - sent_before);
}

// The plain socket plays the relay: the receiver's destination is set to its address, and it sends
// fragments straight to the receiver's local port.
double receiver_allocations() {
    plain_socket relay("127.0.3.61", 3001);
    receiver receiving(1);
    std::atomic<std::uint64_t> shown{0};
    receiving.set_frame_callback([&](unsigned char*, int) { shown.fetch_add(1); });
    receiving.set_actor_id(actor_id);
    receiving.reset_destination("127.0.3.61");
    receiving.start();
    const sockaddr_in to = test::ipv4_endpoint("127.0.0.1", receiving.local_port());
    std::vector<unsigned char> datagram(max_datagram_size, 0x41);
    std::uint64_t sent = 0;
    auto send_frames = [&](int count, std::int32_t first) {
        for (std::int32_t sequence = first; sequence < first + count; ++sequence) {
            for (int index = 0; index < 10; ++index) {
                // Each frame is ten datagrams with indexes 0 to 9 and one shared sequence number.
                // Sequence numbers up to 1010 fit the 16-bit cast.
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
            // Waits up to 0.1 s per frame for the receiver to catch up, so a lost datagram slows
            // the loop but never stalls it.
            while (receiving.counters().datagrams_taken < sent && seconds_since(start) < 0.1)
                std::this_thread::yield();
        }
    };
    // The measured run continues at sequence 11, so its frames are new and not repeats of the
    // warm-up.
    send_frames(10, 1);  // warm up (the notice, the first frames)
    const std::uint64_t before = heap_allocations();
    const std::uint64_t taken_before = receiving.counters().datagrams_taken;
    send_frames(frames, 11);
    const std::uint64_t counted = heap_allocations() - before;
    const std::uint64_t taken = receiving.counters().datagrams_taken - taken_before;
    receiving.stop();
    // Divides by datagrams taken, not sent, so datagrams lost on the way do not lower the figure.
    return static_cast<double>(counted) / static_cast<double>(taken);
}

constexpr const char* actor_key = "bench-key-of-actor-5";

// The forwarding table behind a real relay socket, with the received_datagram of a source.
struct relay_rig {
    // Members are initialised in declaration order. Options and socket must exist before table,
    // whose constructor takes both.
    relay::relay_options options;
    const std::string address;
    relay::relay_socket socket;
    relay::forwarding_table table;

    // The relay socket binds port 3001 on relay_address.
    explicit relay_rig(const std::string& relay_address)
        : address(relay_address),
          socket(test::ipv4_endpoint(relay_address, 0).sin_addr, 3001),
          table(options, socket) {}

    relay::received_datagram from(const std::string& source, std::uint16_t port,
                                  std::size_t length) const {
        // The source port is converted to network byte order. The relay's own address is the
        // destination.
        return {length,
                false,
                {test::ipv4_endpoint(source, 0).sin_addr.s_addr, htons(port)},
                test::ipv4_endpoint(address, 0).sin_addr.s_addr};
    }
    // Hands the table what `endpoint` got from the relay, turned by `answer` into its reply.
    template <class Answer>
    void reply(const plain_socket& endpoint, const std::string& source, Answer answer) {
        // The buffer is sized for a proof, because prove_key writes its MAC after the challenge
        // bytes. recv reads only challenge_size bytes.
        std::array<unsigned char, publisher_proof_size> datagram{};
        // This blocks for up to the socket's 200 ms receive timeout. Anything other than a
        // datagram of exactly challenge_size throws.
        const ssize_t length = recv(endpoint.descriptor(), datagram.data(), challenge_size, 0);
        if (length != static_cast<ssize_t>(challenge_size))
            throw std::runtime_error("the relay sent no challenge");
        // The answer function rewrites the buffer in place and returns how many of its bytes form
        // the reply.
        const std::size_t reply_length = answer(datagram);
        table.handle({datagram.data(), reply_length}, from(source, endpoint.port(), reply_length),
                     relay::clock::now());
    }
};

// Echoes the challenge bytes back and changes only the first byte to mark the datagram as an
// answer.
std::size_t answer_view_challenge(std::array<unsigned char, publisher_proof_size>& challenge) {
    challenge[0] = static_cast<unsigned char>(message_kind::challenge_answer);
    return challenge_size;
}

std::size_t prove_key(std::array<unsigned char, publisher_proof_size>& challenge) {
    // The MAC is taken over the challenge bytes before byte 0 is overwritten. Reversing these
    // steps would sign the wrong bytes.
    const proof_mac mac = publisher_mac(actor_key, std::span(challenge).first<challenge_size>());
    challenge[0] = static_cast<unsigned char>(message_kind::publisher_proof);
    std::copy(mac.begin(), mac.end(), challenge.begin() + challenge_size);
    return publisher_proof_size;
}

// A view request consists of the header alone.
std::array<unsigned char, header_size> view_request() {
    std::array<unsigned char, header_size> request;
    encode_header(control_header(message_kind::view_request, actor_id, 1), request);
    return request;
}

// One actor to ten viewers that answered their challenges; the actor proves its key first
// when the id has one. Addresses: the relay, the viewers, the actor.
double relay_allocations(const std::array<std::string, 3>& addresses, bool keyed) {
    relay_rig relay(addresses[0]);
    // Keys are set before any viewer or actor traffic, so the actor's first fragment meets the key
    // check.
    if (keyed) relay.table.set_actor_keys({{actor_id, actor_key}});
    std::vector<std::unique_ptr<plain_socket>> viewers;
    // Ten viewers share one address and get distinct ports. Each sends a request and answers its
    // challenge before the next viewer is made.
    for (int i = 0; i < 10; ++i) {
        viewers.push_back(std::make_unique<plain_socket>(addresses[1], 0));
        relay.table.handle(view_request(),
                           relay.from(addresses[1], viewers.back()->port(), header_size),
                           relay::clock::now());
        relay.reply(*viewers.back(), addresses[1], answer_view_challenge);
    }
    plain_socket actor(addresses[2], 0);
    // Built once, so the measured loop builds no new source description per datagram.
    const auto from_actor = relay.from(addresses[2], actor.port(), max_datagram_size);
    std::vector<unsigned char> datagram(max_datagram_size, 0x41);
    auto forward_frames = [&](int count, std::int32_t first) {
        for (std::int32_t sequence = first; sequence < first + count; ++sequence) {
            for (int index = 0; index < 10; ++index) {
                encode_header({0, static_cast<std::uint8_t>(index), 10,
                               static_cast<std::uint16_t>(sequence), actor_id},
                              std::span(datagram).first<header_size>());
                // Sequences ending in 1 are key frames. The measured run over sequences 22 to 1021
                // holds 100 of them, from 31 to 1021.
                datagram[header_size + 4] = sequence % 10 == 1 ? 0x67 : 0x41;  // key frames too
                relay.table.handle(datagram, from_actor, relay::clock::now());
            }
            // Expiry runs after every frame, so its cost is part of the measurement.
            relay.table.expire(relay::clock::now());
        }
    };
    if (keyed) {
        // In the keyed case sequence 1 is spent drawing the publisher challenge. Warm-up then
        // starts at sequence 2 for both cases.
        forward_frames(1, 1);  // dropped: the relay asks for the proof
        relay.reply(actor, addresses[2], prove_key);
    }
    forward_frames(20, 2);  // warm up: the actor appears, its cache is made
    const std::uint64_t before = heap_allocations();
    const std::uint64_t datagrams_before = relay.table.counters().datagrams_in;
    const std::uint64_t forwarded_before = relay.socket.sent();
    forward_frames(frames, 22);
    const std::uint64_t allocations = heap_allocations() - before;
    const std::uint64_t datagrams = relay.table.counters().datagrams_in - datagrams_before;
    // The measured run feeds 1000 frames of ten datagrams, 10000 in all, so the socket must have
    // sent 100000.
    if (relay.socket.sent() - forwarded_before != 10 * datagrams)
        throw std::runtime_error("the relay did not forward every datagram to every viewer");
    return static_cast<double>(allocations) / static_cast<double>(datagrams);
}

// An attacker's datagrams at a relay with a keyed actor and a subscribed viewer: view requests
// from ever new ports, wrong challenge answers, and fragments and false proofs for the keyed
// id (each dropped); the requests, fragments and proofs are each challenged.
double relay_attack_allocations() {
    const std::string attacker = "127.0.15.223";
    // Uses its own loopback addresses, apart from the other relay runs.
    relay_rig relay("127.0.15.220");
    relay.table.set_actor_keys({{actor_id, actor_key}});
    plain_socket viewer("127.0.15.221", 0);
    relay.table.handle(view_request(), relay.from("127.0.15.221", viewer.port(), header_size),
                       relay::clock::now());
    relay.reply(viewer, "127.0.15.221", answer_view_challenge);

    // A one-fragment frame for the keyed id, carrying 100 body bytes.
    std::vector<unsigned char> fragment(header_size + 100, 0x41);
    encode_header({0, 0, 1, 1, actor_id}, std::span(fragment).first<header_size>());
    // The zeroed body after the header is the answer sent back in place of the challenge the relay
    // issued.
    std::array<unsigned char, challenge_size> wrong_answer{};
    encode_header(control_header(message_kind::challenge_answer, actor_id, 1),
                  std::span(wrong_answer).first<header_size>());
    // The MAC bytes stay zero.
    std::array<unsigned char, publisher_proof_size> false_proof{};
    encode_header(control_header(message_kind::publisher_proof, actor_id, 0),
                  std::span(false_proof).first<header_size>());
    const auto request = view_request();
    auto attack = [&](int rounds) {
        for (int round = 0; round < rounds; ++round) {
            // Ports run from 20000 upward. The 10000 measured rounds use 20000 to 29999, and their
            // first 100 repeat the warm-up's ports.
            const auto port = static_cast<std::uint16_t>(20000 + round % 20000);
            const auto now = relay::clock::now();
            relay.table.handle(request, relay.from(attacker, port, header_size), now);
            relay.table.handle(wrong_answer, relay.from(attacker, port, challenge_size), now);
            relay.table.handle(fragment, relay.from(attacker, port, fragment.size()), now);
            relay.table.handle(false_proof, relay.from(attacker, port, publisher_proof_size), now);
            // Expiry runs once every 100 rounds: 100 times in the measured run.
            if (round % 100 == 0) relay.table.expire(now);
        }
    };
    attack(100);
    const relay::relay_counters before = relay.table.counters();
    const std::uint64_t allocations_before = heap_allocations();
    attack(frames * 10);
    const std::uint64_t allocations = heap_allocations() - allocations_before;
    const relay::relay_counters& after = relay.table.counters();
    const std::uint64_t rounds = frames * 10;
    // Each round must add three challenges, one unvalidated drop and two bad-key drops. Over 10000
    // rounds that makes 30000, 10000 and 20000.
    if (after.challenges_sent - before.challenges_sent != 3 * rounds ||
        after.dropped_unvalidated - before.dropped_unvalidated != rounds ||
        after.dropped_bad_key - before.dropped_bad_key != 2 * rounds)
        throw std::runtime_error("the relay did not challenge and drop the attacker's datagrams");
    // Divides by datagrams in: four per round, so 40000 when all are counted.
    return static_cast<double>(allocations) /
           static_cast<double>(after.datagrams_in - before.datagrams_in);
}

}  // namespace
}  // namespace livecam::bench

int main() {
    using namespace livecam::bench;
    const std::uint64_t before = heap_allocations();
    // A volatile pointer forces the allocation to happen. C++ otherwise lets a compiler elide a
    // new/delete pair, and the check would then read 0.
    int* volatile probe = new int(1);  // the counter itself must see this one
    delete probe;
    std::printf(
        "heap allocations per datagram in steady state (goal: 0; counter check: %llu of 1)\n",
        static_cast<unsigned long long>(heap_allocations() - before));
    std::printf("  sender:   %.4f\n", sender_allocations());
    std::printf("  receiver: %.4f\n", receiver_allocations());
    // Each relay run binds port 3001 on its own set of loopback addresses, apart from the sender
    // and receiver runs.
    std::printf("  relay:    %.4f (1 actor to 10 viewers)\n",
                relay_allocations({"127.0.3.62", "127.0.3.63", "127.0.3.64"}, false));
    std::printf("  relay:    %.4f (1 keyed actor to 10 viewers)\n",
                relay_allocations({"127.0.15.210", "127.0.15.211", "127.0.15.212"}, true));
    std::printf("  relay:    %.4f (an attacker's requests, answers, fragments and proofs)\n",
                relay_attack_allocations());
}
