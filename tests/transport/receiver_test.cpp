#include "transport/receiver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>

#include "loopback_socket.h"
#include "relay_address.h"
#include "support/deadline.h"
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

    explicit receiver_rig(const std::string& own_address)
        : address(test::relay_address(own_address)), relay(address, 3001) {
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
    receiver_rig rig("127.0.2.20");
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
    receiver_rig rig("127.0.2.21");
    loopback_socket stranger("127.0.2.22", 0);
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
    loopback_socket relay_other_port("127.0.2.21", 0);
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
    loopback_socket stranger(test::relay_address("127.0.2.23"), 3001);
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
    receiver_rig rig("127.0.2.24");
    const std::vector<malformed_datagram> table{
        {"empty", {}, &receiver_counters::dropped_malformed},
        {"shorter than a header", {0, 0, 1, 0, 1}, &receiver_counters::dropped_malformed},
        {"view request", fragment(0, 0, 0, 1), &receiver_counters::dropped_not_video},
        {"unknown kind, long", fragment(0, 1, 900, 3), &receiver_counters::dropped_not_video},
        {"count 0", fragment(0, 0, 100), &receiver_counters::dropped_malformed},
        {"index not below count", fragment(2, 2, 100), &receiver_counters::dropped_malformed},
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
    receiver_rig rig("127.0.2.25");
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
    receiver_rig rig("127.0.2.26");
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

}  // namespace
}  // namespace livecam
