#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "support/deadline.h"
#include "support/raw_udp.h"
#include "support/relay_process.h"
#include "support/stream_source.h"
#include "support/test_address.h"
#include "support/viewing_rig.h"
#include "transport/datagram_header.h"
#include "transport/receiver.h"

namespace livecam {
namespace {

using namespace std::chrono_literals;
using test::wait_until;

constexpr int actor_id = 7;
constexpr std::uint64_t flood_size = 100000;

long relay_drops(const test::relay_process& relay) {
    return relay.stat("malformed") + relay.stat("unknown-kind") + relay.stat("foreign-publisher");
}

// The port of the socket that `make` opens in this process.
template <class Make>
std::uint16_t port_opened_by(Make make) {
    const auto before = test::own_udp_ports();
    make();
    auto after = test::own_udp_ports();
    std::vector<std::uint16_t> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    return added.size() == 1 ? added.front() : 0;
}

// Junk at the viewer's port (from a stranger and from the relay's own address, so that it
// also reaches the datagram checks) and at the relay, while a real stream is shown.
TEST(Flood, ViewerAndRelayKeepShowingTheStreamAndTheRelayCountsTheJunk) {
    test::relay_process relay(test::test_address(1), {"--stats", "1"});
    std::unique_ptr<test::viewing_rig> rig;
    const std::uint16_t viewer_port = port_opened_by(
        [&] { rig = std::make_unique<test::viewing_rig>(relay.address(), actor_id); });
    ASSERT_NE(viewer_port, 0);
    test::stream_source stream(relay.address(), actor_id, {.stamped = true, .first_counter = 1});
    ASSERT_TRUE(wait_until([&] { return rig->watch().pictures() >= 3; }, 60s));

    const std::size_t shown_before = rig->watch().pictures();
    std::atomic<bool> flooded{false};
    std::jthread flood([&] {
        test::raw_udp stranger(test::test_address(2));
        test::raw_udp beside_relay(relay.address());
        for (std::uint64_t sent = 0; sent < flood_size; sent += 3000) {
            stranger.send_junk("127.0.0.1", viewer_port, 1000, 1 + sent);
            beside_relay.send_junk("127.0.0.1", viewer_port, 1000, 2 + sent);
            stranger.send_junk(relay.address(), peer_port, 1000, 3 + sent);
        }
        flooded = true;
    });
    EXPECT_TRUE(
        wait_until([&] { return flooded && rig->watch().pictures() >= shown_before + 10; }, 120s))
        << "shown " << rig->watch().pictures() - shown_before << " since the flood began";
    EXPECT_TRUE(wait_until([&] { return relay_drops(relay) > 0; }, 30s)) << relay.output();
}

// The same junk at a bare receiver, whose counters show where each datagram went.
TEST(Flood, ReceiverCountsTheJunkItDropsAndKeepsAcceptingFrames) {
    test::relay_process relay(test::test_address(1));
    receiver receiving(42);
    std::atomic<int> frames{0};
    receiving.set_frame_callback([&](unsigned char*, int) { ++frames; });
    receiving.set_actor_id(actor_id);
    receiving.reset_destination(relay.address().c_str());
    receiving.start();
    test::stream_source stream(relay.address(), actor_id, {.stamped = true, .first_counter = 1});
    ASSERT_TRUE(wait_until([&] { return frames >= 3; }, 60s));

    test::raw_udp stranger(test::test_address(2));
    test::raw_udp beside_relay(relay.address());
    const std::uint64_t foreign =
        stranger.send_junk("127.0.0.1", receiving.local_port(), flood_size / 2, 11);
    const std::uint64_t inside =
        beside_relay.send_junk("127.0.0.1", receiving.local_port(), flood_size / 2, 12);
    const int frames_after_flood = frames;
    EXPECT_TRUE(wait_until([&] { return frames >= frames_after_flood + 10; }, 60s));
    receiving.stop();

    const receiver_counters c = receiving.counters();
    // The kernel may drop some of a flood before the receiver sees it; none may be taken.
    EXPECT_GT(c.dropped_foreign_source, 0u);
    EXPECT_LE(c.dropped_foreign_source, foreign);
    const std::uint64_t junk_checked =
        c.dropped_not_video + c.dropped_wrong_actor + c.dropped_malformed + c.dropped_too_long;
    EXPECT_GT(junk_checked, 0u);
    EXPECT_LE(junk_checked, inside);
}

}  // namespace
}  // namespace livecam
