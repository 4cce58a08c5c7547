#include "transport/receiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <bitset>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "loopback_socket.h"
#include "relay_address.h"
#include "support/deadline.h"
#include "support/test_address.h"
#include "test_frames.h"
#include "transport/datagram_header.h"

namespace livecam {
namespace {

using test::cut_frame;
using test::loopback_socket;
using test::make_frame;
using test::wait_until;
using namespace std::chrono_literals;

constexpr int viewer_id = 5;
constexpr int actor_id = 9;

// A running receiver whose peer is a plain socket on `address`:3001.
struct receiver_rig {
    std::string address;
    loopback_socket relay;
    receiver receiving{viewer_id};
    test::udp_endpoint receiver_address;
    std::mutex lock;
    std::vector<std::vector<unsigned char>> frames;  // guarded by lock

    explicit receiver_rig(int host = 1) : address(test::relay_address(host)), relay(address, 3001) {
        receiving.set_frame_callback([this](unsigned char* frame, int length) {
            std::lock_guard guard(lock);
            frames.emplace_back(frame, frame + length);
        });
        receiving.set_actor_id(actor_id);
        receiving.reset_destination(address.c_str());
        receiving.start();
        const auto request = next_of_kind(message_kind::view_request);
        if (!request) throw std::runtime_error("no view request");
        receiver_address = request->source;
    }
    // The receiver's thread writes the frames: stop it before they go.
    ~receiver_rig() { receiving.stop(); }

    std::optional<test::caught_datagram> next_of_kind(message_kind kind) {
        while (auto datagram = relay.receive(5s))
            if (!datagram->bytes.empty() && datagram->bytes[0] == static_cast<unsigned char>(kind))
                return datagram;
        return std::nullopt;
    }

    void send(const std::vector<std::vector<unsigned char>>& datagrams) {
        for (const auto& datagram : datagrams) relay.send_to(datagram, receiver_address);
    }
    void send_frame(int sequence, int length, bool key, int actor = actor_id) {
        send(cut_frame(make_frame(sequence, length, key), sequence, actor));
    }

    std::size_t frame_count() {
        std::lock_guard guard(lock);
        return frames.size();
    }
    bool wait_frames(std::size_t count) {
        return wait_until([&] { return frame_count() >= count; });
    }
    std::vector<unsigned char> frame(std::size_t i) {
        std::lock_guard guard(lock);
        return frames.at(i);
    }
};

std::uint64_t all_drops(const receiver_counters& c) {
    return c.dropped_foreign_source + c.dropped_not_video + c.dropped_wrong_actor +
           c.dropped_malformed + c.dropped_too_long + c.dropped_duplicate;
}

TEST(Receiver, AnnouncesItselfAndSendsOneReceptionNotice) {
    receiver_rig rig;
    for (int i = 1; i < 4; ++i) {
        const auto request = rig.next_of_kind(message_kind::view_request);
        ASSERT_TRUE(request);
        const auto header = decode_header(request->bytes);
        EXPECT_EQ(request->bytes.size(), header_size);
        EXPECT_EQ(requested_actor_id(*header), actor_id);
        EXPECT_EQ(requesting_viewer_id(*header), viewer_id);
    }
    rig.send_frame(1, 3000, true);
    ASSERT_TRUE(rig.wait_frames(1));
    EXPECT_EQ(rig.frame(0), make_frame(1, 3000, true));
    for (int i = 0; i < 2; ++i) {
        const auto notice = rig.next_of_kind(message_kind::reception_notice);
        ASSERT_TRUE(notice);
        EXPECT_EQ(requested_actor_id(*decode_header(notice->bytes)), actor_id);
    }

    // Not again after a stop and a start: frames flow, no further notice.
    rig.receiving.stop();
    rig.receiving.start();
    ASSERT_TRUE(rig.next_of_kind(message_kind::view_request));
    rig.send_frame(2, 500, true);
    ASSERT_TRUE(rig.wait_frames(2));
    EXPECT_EQ(rig.receiving.counters().notices_sent, 2u);
    while (auto datagram = rig.relay.receive(0ms)) EXPECT_EQ(datagram->bytes[0], 1);
}

TEST(Receiver, TakesVideoOnlyFromItsPeerAddressAndForItsActor) {
    receiver_rig rig;
    loopback_socket stranger(test::test_address(2), 0);
    for (const auto& datagram : cut_frame(make_frame(1, 1500, true), 1, actor_id))
        stranger.send_to(datagram, rig.receiver_address);
    rig.send_frame(2, 1500, true, actor_id + 1);
    rig.send_frame(3, 1500, true);
    ASSERT_TRUE(rig.wait_frames(1));
    EXPECT_EQ(rig.frame(0), make_frame(3, 1500, true));
    const auto counters = rig.receiving.counters();
    EXPECT_EQ(counters.dropped_foreign_source, 2u);
    EXPECT_EQ(counters.dropped_wrong_actor, 2u);

    // A peer's other ports are fine: the relay may answer from any port of its address.
    loopback_socket relay_other_port(rig.address, 0);
    for (const auto& datagram : cut_frame(make_frame(4, 700, false), 4, actor_id))
        relay_other_port.send_to(datagram, rig.receiver_address);
    ASSERT_TRUE(rig.wait_frames(2));
    EXPECT_EQ(rig.frame(1), make_frame(4, 700, false));

    // The stranger changed nothing: view requests still go to the configured peer.
    rig.receiving.stop();
    rig.receiving.start();
    EXPECT_TRUE(rig.next_of_kind(message_kind::view_request));
}

TEST(Receiver, TakesNothingBeforeADestinationIsSet) {
    std::atomic<int> frames{0};  // outlives the receiver that counts into it
    receiver receiving(viewer_id);
    receiving.set_actor_id(actor_id);
    receiving.set_frame_callback([&](unsigned char*, int) { ++frames; });
    receiving.start();
    loopback_socket stranger(test::relay_address(), 3001);
    stranger.send_to(cut_frame(make_frame(1, 100, true), 1, actor_id)[0],
                     loopback_socket::endpoint("127.0.0.1", receiving.local_port()));
    EXPECT_TRUE(wait_until([&] { return receiving.counters().dropped_foreign_source == 1; }));
    EXPECT_EQ(frames, 0);
    EXPECT_FALSE(stranger.receive(0ms));  // no notice either
}

struct malformed_datagram {
    const char* name;
    std::vector<unsigned char> bytes;
    std::uint64_t receiver_counters::*counter;
};

std::vector<unsigned char> fragment(int index, int count, std::size_t payload, int kind = 0) {
    std::vector<unsigned char> bytes(header_size + payload, 0x55);
    encode_header({static_cast<std::uint8_t>(kind), static_cast<std::uint8_t>(index),
                   static_cast<std::uint8_t>(count), 1, actor_id},
                  std::span(bytes).first<header_size>());
    return bytes;
}

TEST(Receiver, DropsAndCountsEveryMalformedDatagram) {
    receiver_rig rig;
    const std::vector<malformed_datagram> table{
        {"empty", {}, &receiver_counters::dropped_malformed},
        {"shorter than a header", {0, 0, 1, 0, 1}, &receiver_counters::dropped_malformed},
        {"view request", fragment(0, 0, 0, 1), &receiver_counters::dropped_not_video},
        {"unknown kind, long", fragment(0, 1, 900, 3), &receiver_counters::dropped_not_video},
        {"count 0", fragment(0, 0, 100), &receiver_counters::dropped_malformed},
        {"index not below count", fragment(2, 2, 100), &receiver_counters::dropped_malformed},
        {"index equal to count, full size", fragment(66, 66, 988),
         &receiver_counters::dropped_malformed},
        {"payload over 988", fragment(0, 1, 989), &receiver_counters::dropped_malformed},
        {"longer than the receive buffer", fragment(0, 1, 3000),
         &receiver_counters::dropped_malformed},
        {"frame beyond a slot", fragment(67, 68, 10), &receiver_counters::dropped_too_long},
    };
    receiver_counters expected{};
    for (const auto& bad : table) {
        rig.send({bad.bytes});
        ++(expected.*bad.counter);
        EXPECT_TRUE(wait_until([&] {
            return rig.receiving.counters().*bad.counter == expected.*bad.counter;
        })) << bad.name;
    }
    rig.send_frame(1, 2000, true);
    ASSERT_TRUE(rig.wait_frames(1));
    EXPECT_EQ(rig.frame(0), make_frame(1, 2000, true));
    EXPECT_EQ(all_drops(rig.receiving.counters()), table.size());
}

TEST(Receiver, GoesOnAfterAFrameCallbackThrows) {
    std::atomic<int> calls{0};  // outlives the receiver that counts into it
    receiver_rig rig;
    rig.receiving.stop();
    rig.receiving.set_frame_callback([&](unsigned char*, int) {
        if (++calls == 1) throw std::runtime_error("decoder broke");
    });
    rig.receiving.start();
    rig.send_frame(1, 1200, true);
    rig.send_frame(2, 1200, false);
    EXPECT_TRUE(wait_until([&] { return calls == 2; }));
}

TEST(ReceiverThreads, StartsAndStopsAnyNumberOfTimes) {
    receiver_rig rig;
    rig.receiving.start();  // ignored: already running
    rig.send_frame(1, 2500, true);
    ASSERT_TRUE(rig.wait_frames(1));

    rig.receiving.stop();
    rig.receiving.stop();            // nothing more to do
    rig.send_frame(2, 2500, false);  // waits in the socket while stopped
    rig.receiving.start();
    ASSERT_TRUE(rig.next_of_kind(message_kind::view_request));
    ASSERT_TRUE(rig.wait_frames(2));
    EXPECT_EQ(rig.frame(1), make_frame(2, 2500, false));

    for (int round = 0; round < 20; ++round) {
        rig.receiving.stop();
        rig.receiving.start();
    }
    rig.send_frame(3, 2500, false);
    ASSERT_TRUE(rig.wait_frames(3));
    EXPECT_EQ(rig.receiving.counters().receive_errors, 0u);
}

// The stand-in relay loses one fragment of a frame; the receiver asks for exactly that one
// (at once when a later fragment shows the gap, through its timer when the frame's last
// fragment is the lost one), and shows the frame once the relay sends it.
TEST(ReceiverRepair, AsksItsPeerForALostFragmentAndShowsTheFrameWhenItComes) {
    struct lost_fragment {
        const char* name;
        int index;
        int host;
    };
    const std::vector<lost_fragment> table{{"a middle fragment", 1, 1},
                                           {"the last fragment", 2, 2}};
    for (const auto& lost : table) {
        SCOPED_TRACE(lost.name);
        receiver_rig rig(lost.host);
        rig.send_frame(1, 1500, true);
        ASSERT_TRUE(rig.wait_frames(1));
        const auto frame = make_frame(2, 3 * 988 - 100, false);
        auto datagrams = cut_frame(frame, 2, actor_id);
        const auto withheld = datagrams[static_cast<std::size_t>(lost.index)];
        datagrams.erase(datagrams.begin() + lost.index);
        rig.send(datagrams);

        const auto request = rig.next_of_kind(message_kind::repair_request);
        ASSERT_TRUE(request);
        const auto asked = decode_repair_request(request->bytes);
        ASSERT_TRUE(asked);
        EXPECT_EQ(asked->actor_id, actor_id);
        EXPECT_EQ(asked->sequence, 2);
        EXPECT_EQ(asked->fragment_count, 3);
        std::bitset<max_fragment_count> missing;
        missing.set(static_cast<std::size_t>(lost.index));
        EXPECT_EQ(asked->missing, missing);

        rig.relay.send_to(withheld, request->source);
        ASSERT_TRUE(rig.wait_frames(2));
        EXPECT_EQ(rig.frame(1), frame);
        const receiver_counters counters = rig.receiving.counters();
        EXPECT_GE(counters.repair_requests_sent, 1u);
        EXPECT_EQ(counters.fragments_repaired, 1u);
        EXPECT_EQ(counters.resync_requests_sent, 0u);
    }
}

// What a test varies in a view challenge as the relay sends it: kind 4, the actor id asked
// for at offset 4, the viewer id at offset 8, then the token `tag` A1 A2 .. AF (the tag tells
// cases apart in the echo); cut or padded to `length`.
struct challenge_fields {
    message_kind kind = message_kind::view_challenge;
    int actor = actor_id;
    std::size_t length = challenge_size;
    unsigned char tag = 0xA0;
};

std::vector<unsigned char> view_challenge(const challenge_fields& fields = {}) {
    std::vector<unsigned char> bytes(challenge_size);
    encode_header(control_header(fields.kind, fields.actor, viewer_id),
                  std::span(bytes).first<header_size>());
    for (std::size_t i = 0; i < token_size; ++i)
        bytes[header_size + i] = static_cast<unsigned char>(0xA0 + i);
    bytes[header_size] = fields.tag;
    bytes.resize(fields.length);
    return bytes;
}

std::vector<unsigned char> as_answer(std::vector<unsigned char> challenge) {
    challenge[0] = static_cast<unsigned char>(message_kind::challenge_answer);
    return challenge;
}

TEST(ReceiverChallenge, EchoesAViewChallengeFromItsPeerToWhereItCameFrom) {
    receiver_rig rig;
    const auto challenge = view_challenge();
    rig.send({challenge});
    const auto answer = rig.next_of_kind(message_kind::challenge_answer);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->bytes, as_answer(challenge));

    // From another port of the peer's address, with another token: answered to that port.
    loopback_socket relay_other_port(rig.address, 0);
    const auto second = view_challenge({.tag = 0x5A});
    relay_other_port.send_to(second, rig.receiver_address);
    const auto second_answer = relay_other_port.receive(5s);
    ASSERT_TRUE(second_answer);
    EXPECT_EQ(second_answer->bytes, as_answer(second));
    EXPECT_EQ(rig.receiving.counters().challenges_answered, 2u);
}

struct unanswered_challenge {
    const char* name;
    std::vector<unsigned char> bytes;
    bool from_stranger = false;
};

// Other programs' datagrams may reach the receiver's port at any time, so the cases are told
// apart by the tag that an answer would echo.
TEST(ReceiverChallenge, AnswersNothingElse) {
    receiver_rig rig;
    // One address is all Wine gives (relay_address.h): there the stranger's case is left out.
    const bool own_addresses = test::has_own_addresses();
    std::optional<loopback_socket> stranger;
    if (own_addresses) stranger.emplace(test::test_address(2), 0);
    const std::vector<unanswered_challenge> table{
        {"from another address", view_challenge({.tag = 0x01}), true},
        {"27 bytes", view_challenge({.length = challenge_size - 1, .tag = 0x02})},
        {"29 bytes", view_challenge({.length = challenge_size + 1, .tag = 0x03})},
        {"for another actor", view_challenge({.actor = actor_id + 1, .tag = 0x04})},
        {"a publisher challenge",
         view_challenge({.kind = message_kind::publisher_challenge, .tag = 0x05})},
        {"a challenge answer",
         view_challenge({.kind = message_kind::challenge_answer, .tag = 0x06})},
    };
    for (const auto& unanswered : table) {
        if (!unanswered.from_stranger)
            rig.send({unanswered.bytes});
        else if (own_addresses)
            stranger->send_to(unanswered.bytes, rig.receiver_address);
    }
    // A well-formed challenge last: the receiver takes datagrams in order, so its answer comes
    // after any answer to the cases.
    rig.send({view_challenge({.tag = 0xEE})});
    const auto answer = rig.next_of_kind(message_kind::challenge_answer);
    ASSERT_TRUE(answer);
    ASSERT_GT(answer->bytes.size(), header_size);
    const int tag = answer->bytes[header_size];
    EXPECT_EQ(tag, 0xEE) << "answered: "
                         << (tag >= 0x01 && tag - 0x01 < static_cast<int>(table.size())
                                 ? table[tag - 0x01].name
                                 : "?");
    if (own_addresses) {
        EXPECT_FALSE(stranger->receive(0ms)) << "answered the stranger";
    }
    const receiver_counters counters = rig.receiving.counters();
    EXPECT_EQ(counters.challenges_answered, 1u);
    EXPECT_EQ(counters.dropped_not_video, table.size() - 1);
}

// The waits are recorded instead of waited, with the number of view requests sent before each.
TEST(ReceiverSchedule, AsksFourTimesAtStartThenOnceAfterEachTenSecondWait) {
    struct recorded_wait {
        std::chrono::milliseconds duration;
        std::uint64_t requests_before;
        bool operator==(const recorded_wait&) const = default;
    };
    const std::string address = test::relay_address();
    loopback_socket relay(address, 3001);
    std::mutex lock;
    std::vector<recorded_wait> waits;  // guarded by lock
    // The announcement thread calls the wait only after start(), when `receiving` is built.
    receiver receiving(viewer_id, [&](std::chrono::milliseconds duration) {
        std::lock_guard guard(lock);
        waits.push_back({duration, receiving.counters().view_requests_sent});
        return waits.size() < 3;  // the third wait ends the schedule
    });
    receiving.set_actor_id(actor_id);
    receiving.reset_destination(address.c_str());
    receiving.start();
    ASSERT_TRUE(wait_until([&] {
        std::lock_guard guard(lock);
        return waits.size() == 3;
    }));
    receiving.stop();

    const std::vector<recorded_wait> expected{{10s, 4}, {10s, 5}, {10s, 6}};
    EXPECT_EQ(waits, expected);
    const auto request = control_header(message_kind::view_request, actor_id, viewer_id);
    std::array<unsigned char, header_size> request_bytes;
    encode_header(request, request_bytes);
    int requests = 0;
    while (auto datagram = relay.receive(requests < 6 ? 5s : 0ms)) {
        EXPECT_EQ(datagram->bytes,
                  std::vector<unsigned char>(request_bytes.begin(), request_bytes.end()));
        ++requests;
    }
    EXPECT_EQ(requests, 6);
}

}  // namespace
}  // namespace livecam
