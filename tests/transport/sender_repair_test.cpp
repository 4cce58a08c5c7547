// The sender's repairs: a plain socket stands in for the relay, asks for fragments again with
// repair requests and checks what comes back.

#include <gtest/gtest.h>

#include <atomic>
#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "loopback_socket.h"
#include "relay_address.h"
#include "support/deadline.h"
#include "support/test_address.h"
#include "test_frames.h"
#include "transport/datagram_header.h"
#include "transport/sender.h"

namespace livecam {
namespace {

using test::loopback_socket;
using test::make_frame;
using namespace std::chrono_literals;
using datagram_bytes = std::vector<unsigned char>;

constexpr int actor = 9;

void no_pause(std::chrono::milliseconds) {}

std::vector<datagram_bytes> catch_datagrams(loopback_socket& relay, std::size_t count) {
    std::vector<datagram_bytes> caught;
    while (caught.size() < count) {
        auto datagram = relay.receive(5s);
        if (!datagram) break;
        caught.push_back(std::move(datagram->bytes));
    }
    return caught;
}

datagram_bytes repair(std::int32_t sequence, std::initializer_list<int> missing,
                      std::int32_t actor_id = actor) {
    repair_request request;
    request.actor_id = actor_id;
    request.sequence = sequence;
    for (int index : missing) request.missing.set(static_cast<std::size_t>(index));
    datagram_bytes bytes(repair_request_size);
    encode_repair_request(request, std::span(bytes).first<repair_request_size>());
    return bytes;
}

// A request for a whole frame whose fragment count the asker does not know: every index.
datagram_bytes whole_frame_repair(std::int32_t sequence) {
    repair_request request;
    request.actor_id = actor;
    request.sequence = sequence;
    request.missing.set();
    datagram_bytes bytes(repair_request_size);
    encode_repair_request(request, std::span(bytes).first<repair_request_size>());
    return bytes;
}

test::udp_endpoint sender_endpoint(const sender& sending) {
    return loopback_socket::endpoint("127.0.0.1", sending.local_port());
}

TEST(SenderRepair, SendsTheNamedFragmentsAgainByteForByte) {
    const std::string address = test::relay_address();
    loopback_socket relay(address, 3001);
    sender sending(actor, no_pause);
    sending.reset_destination(address.c_str());
    const auto frame = make_frame(1, 7000, false);  // 7 full fragments and one of 96 bytes
    sending.send_frame(frame.data(), 7000);
    const auto sent = catch_datagrams(relay, 8);
    ASSERT_EQ(sent.size(), 8u);

    relay.send_to(repair(1, {7, 2, 5}), sender_endpoint(sending));
    EXPECT_EQ(catch_datagrams(relay, 3), (std::vector<datagram_bytes>{sent[2], sent[5], sent[7]}));
    // Nothing more came before the answer to the next request.
    relay.send_to(repair(1, {0}), sender_endpoint(sending));
    EXPECT_EQ(catch_datagrams(relay, 1), std::vector<datagram_bytes>{sent[0]});

    ASSERT_TRUE(test::wait_until([&] { return sending.counters().repair_requests == 2; }));
    const sender_counters counters = sending.counters();
    EXPECT_EQ(counters.fragments_resent, 4u);
    EXPECT_EQ(counters.repair_bytes_resent, 3096u);
    EXPECT_EQ(counters.fragments_refused, 0u);
    EXPECT_EQ(counters.fragments_missing, 0u);
    EXPECT_EQ(counters.datagrams_sent, 8u);
}

enum class asker { destination, destination_other_port, other_address };

struct fruitless_request {
    const char* name;
    datagram_bytes bytes;
    asker from = asker::destination;
};

datagram_bytes resized(datagram_bytes bytes, std::size_t length) {
    bytes.resize(length);
    return bytes;
}

datagram_bytes with_kind(datagram_bytes bytes, message_kind kind) {
    bytes[0] = static_cast<unsigned char>(kind);
    return bytes;
}

// Each row asks for fragments of its own frame, so whatever came back would name its row.
TEST(SenderRepair, SendsNothingForAnyOtherRequest) {
    const std::string address = test::relay_address();
    loopback_socket relay(address, 3001);
    loopback_socket relay_other_port(address, 0);
    // One address is all Wine gives (relay_address.h): there the other-address row is left out.
    const bool own_addresses = test::has_own_addresses();
    std::optional<loopback_socket> stranger;
    if (own_addresses) stranger.emplace(test::test_address(2), 3001);
    sender sending(actor, no_pause);
    sending.reset_destination(address.c_str());

    // Frames 1 to 301 of one fragment each: the history holds only the newest 256.
    constexpr int frames = static_cast<int>(sender::history_datagrams) + 45;
    std::map<std::int32_t, datagram_bytes> sent;
    for (int i = 0; i < frames; ++i) {
        const auto frame = make_frame(i, 100, false);
        sending.send_frame(frame.data(), 100);
        auto datagram = relay.receive(5s);
        ASSERT_TRUE(datagram);
        sent[decode_header(datagram->bytes)->sequence] = std::move(datagram->bytes);
    }

    const std::vector<fruitless_request> table{
        {"from another port of the destination's address", repair(301, {0}),
         asker::destination_other_port},
        {"from another address", repair(300, {0}), asker::other_address},
        {"for another actor id", repair(299, {0}, actor + 1)},
        {"43 bytes", resized(repair(298, {0}), repair_request_size - 1)},
        {"45 bytes", resized(repair(297, {0}), repair_request_size + 1)},
        {"a resync request's kind", with_kind(repair(296, {0}), message_kind::resync_request)},
        {"a frame pushed out of the history", repair(1, {0})},
        {"a frame not yet sent", repair(302, {0})},
        {"a sequence whose low 16 bits are a held frame's", repair(65536 + 295, {0})},
        {"fragments the frame does not have", repair(294, {1, 2, 254})},
        {"a whole frame pushed out, its 256 indices counted once", whole_frame_repair(2)},
    };
    for (const auto& row : table) {
        if (row.from == asker::other_address && !own_addresses) continue;
        loopback_socket& from = row.from == asker::destination              ? relay
                                : row.from == asker::destination_other_port ? relay_other_port
                                                                            : *stranger;
        from.send_to(row.bytes, sender_endpoint(sending));
    }
    // A well-formed request last: its answer comes first, as the sender takes datagrams in
    // order and sends every repair to the destination.
    relay.send_to(repair(290, {0}), sender_endpoint(sending));
    const auto answer = relay.receive(5s);
    ASSERT_TRUE(answer);
    const std::int32_t answered = decode_header(answer->bytes)->sequence;
    EXPECT_EQ(answered, 290) << "answered the request for frame " << answered;
    EXPECT_EQ(answer->bytes, sent[290]);

    ASSERT_TRUE(test::wait_until([&] { return sending.counters().repair_requests == 6; }));
    EXPECT_EQ(sending.counters().fragments_missing, 7u);
    EXPECT_EQ(sending.counters().fragments_resent, 1u);
}

// Repairs spend a credit that half of the stream's bytes earn: asking for a whole frame ten
// times gets back half of it once, and then nothing until more stream has gone out.
TEST(SenderRepair, SendsAgainAtMostHalfOfTheStream) {
    const std::string address = test::relay_address();
    loopback_socket relay(address, 3001);
    sender sending(actor, no_pause);
    sending.reset_destination(address.c_str());
    const auto frame = make_frame(1, 10 * 988, true);  // 10 datagrams of 1000 bytes
    sending.send_frame(frame.data(), 10 * 988);
    const auto sent = catch_datagrams(relay, 10);
    ASSERT_EQ(sent.size(), 10u);

    for (int i = 0; i < 10; ++i)
        relay.send_to(repair(1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}), sender_endpoint(sending));
    ASSERT_TRUE(test::wait_until([&] { return sending.counters().repair_requests == 10; }));
    const sender_counters counters = sending.counters();
    EXPECT_EQ(counters.fragments_resent, 5u);
    EXPECT_EQ(counters.repair_bytes_resent, 5000u);
    EXPECT_EQ(counters.fragments_refused, 95u);
    EXPECT_EQ(catch_datagrams(relay, 5),
              (std::vector<datagram_bytes>(sent.begin(), sent.begin() + 5)));

    // Another frame of 3000 bytes earns 1500: enough for one fragment again, which comes
    // right after the frame, so nothing more came of the ten requests.
    const auto next = make_frame(2, 3 * 988, false);
    sending.send_frame(next.data(), 3 * 988);
    const auto next_sent = catch_datagrams(relay, 3);
    ASSERT_EQ(next_sent.size(), 3u);
    relay.send_to(repair(2, {1}), sender_endpoint(sending));
    EXPECT_EQ(catch_datagrams(relay, 1), std::vector<datagram_bytes>{next_sent[1]});
}

// The capture thread sends while the event-loop thread answers repairs of the frames just
// sent; every repair comes back whole. Each repair is asked for once its frame has gone out,
// which has earned the credit for it.
TEST(SenderRepairThreads, RepairsWhileSending) {
    const std::string address = test::relay_address();
    loopback_socket relay(address, 3001);
    sender sending(actor, [](std::chrono::milliseconds) { std::this_thread::sleep_for(100us); });
    sending.reset_destination(address.c_str());
    constexpr int frames = 100;
    const auto frame = make_frame(1, 3 * 988, false);

    std::atomic<int> originals{0};
    std::thread capture([&] {
        for (int i = 0; i < frames; ++i) {
            // One frame in flight at a time, so no socket buffer can overflow.
            test::wait_until([&] { return originals >= 3 * i; }, 10s, 1ms);
            sending.send_frame(frame.data(), 3 * 988);
        }
    });
    std::map<std::int32_t, datagram_bytes> first_fragments;
    int repaired = 0;
    const bool all = test::wait_until(
        [&] {
            while (auto datagram = relay.receive(0ms)) {
                const auto header = decode_header(datagram->bytes);
                if (header->fragment_index != 0) {
                    if (header->fragment_index == 2)
                        relay.send_to(repair(header->sequence, {0}), sender_endpoint(sending));
                    ++originals;
                } else if (first_fragments.count(header->sequence) == 0) {
                    first_fragments[header->sequence] = datagram->bytes;
                    ++originals;
                } else {
                    EXPECT_EQ(datagram->bytes, first_fragments[header->sequence]);
                    ++repaired;
                }
            }
            return originals == 3 * frames && repaired == frames;
        },
        60s, 1ms);
    capture.join();
    EXPECT_TRUE(all) << originals << " sent, " << repaired << " repaired";
    EXPECT_EQ(sending.counters().fragments_refused, 0u);
}

}  // namespace
}  // namespace livecam
