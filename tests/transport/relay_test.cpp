/*
 * Runs the relay as a child process and drives it over loopback UDP with the project's sender and
 * receiver or with raw sockets, using the relay's stats output to know when it has taken datagrams
 * in. The cases cover key-frame replay to a joining viewer, an actor id kept by its first source,
 * the actor table's limit, moving a viewer to another actor, forgetting silent viewers, and
 * counting bad datagrams. The program cases check a clean stop and exit code 2 with a message for
 * bad keys files and bad arguments.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <utility>

#include "loopback_socket.h"
#include "relay_address.h"
#include "relay_watch.h"
#include "support/child_process.h"
#include "support/deadline.h"
#include "support/relay_process.h"
#include "support/test_address.h"
#include "test_frames.h"
#include "transport/datagram_header.h"
#include "transport/receiver.h"
#include "transport/sender.h"

namespace livecam {
namespace {

using test::make_frame;
using test::relay_process;
using test::wait_until;
using test::watching_receiver;
using namespace std::chrono_literals;

// The relay keeps frames from the newest key frame on, so a viewer joining after five frames gets
// frames 3, 4 and 5, not key frame 1.
TEST(Relay, ReplaysFromTheLatestKeyFrameToAJoiningViewer) {
    relay_process relay(test::relay_address(), {"--stats", "0.05"});
    sender sending(6, [](std::chrono::milliseconds) {});
    sending.reset_destination(relay.address().c_str());
    const std::vector<std::vector<unsigned char>> frames{
        make_frame(1, 3000, true), make_frame(2, 1500, false), make_frame(3, 30000, true),
        make_frame(4, 1500, false), make_frame(5, 900, false)};
    for (const auto& frame : frames)
        sending.send_frame(frame.data(), static_cast<int>(frame.size()));
    // "in" counts datagrams carrying 988 frame bytes each: 3000, 1500, 30000, 1500 and 900 bytes
    // take 4, 2, 31, 2 and 1, so 40 means every frame has arrived before the viewer joins.
    ASSERT_TRUE(wait_until([&] { return relay.stat("in") == 4 + 2 + 31 + 2 + 1; }));

    // Viewer 1 watches actor 6, the id the sender publishes under.
    watching_receiver late(1, 6, relay.address());
    ASSERT_TRUE(late.wait_frames(3));
    const auto shown = late.copy();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], frames[2]);
    EXPECT_EQ(shown[1], frames[3]);
    EXPECT_EQ(shown[2], frames[4]);

    // Live frames follow the replay directly.
    sending.send_frame(make_frame(6, 1200, false).data(), 1200);
    // The live frame must come fourth, straight after the three replayed ones.
    ASSERT_TRUE(late.wait_frames(4));
    EXPECT_EQ(late.copy()[3], make_frame(6, 1200, false));
}

// Two senders publish as actor 8; the relay takes the first source as owner and drops the other's
// datagrams until the owner has been silent for the 0.3 s publisher timeout.
TEST(Relay, KeepsAnActorToItsFirstSourceUntilThatFallsSilent) {
    relay_process relay(test::relay_address(), {"--stats", "0.05", "--publisher-timeout", "0.3"});
    watching_receiver viewer(1, 8, relay.address());
    ASSERT_TRUE(wait_until([&] { return relay.stat("viewers") == 1; }));
    sender owner(8, [](std::chrono::milliseconds) {});
    sender intruder(8, [](std::chrono::milliseconds) {});
    owner.reset_destination(relay.address().c_str());
    intruder.reset_destination(relay.address().c_str());
    const auto own = make_frame(1, 1000, true);
    const auto foreign = make_frame(2, 1000, true);
    owner.send_frame(own.data(), 1000);
    intruder.send_frame(foreign.data(), 1000);
    owner.send_frame(own.data(), 1000);
    ASSERT_TRUE(viewer.wait_frames(2));
    // The intruder's one 1000-byte frame takes two datagrams, 988 bytes and 12, so both count as
    // foreign-publisher.
    ASSERT_TRUE(wait_until([&] { return relay.stat("foreign-publisher") == 2; }));
    for (const auto& frame : viewer.copy()) EXPECT_EQ(frame, own);

    // Once the owner has been silent for the publisher timeout, another source may publish.
    ASSERT_TRUE(wait_until(
        [&] {
            // Sent again at every 50 ms poll, for up to 10 s, until the viewer's newest frame is
            // the intruder's, which can only happen after the owner's silence outlasts the
            // timeout.
            intruder.send_frame(foreign.data(), 1000);
            const auto shown = viewer.copy();
            return shown.back() == foreign;
        },
        10s, 50ms));
}

// With room for 2 actors and a 30 s publisher timeout, new actor ids cannot push out the live
// actor 8, and its owner still holds it.
TEST(Relay, KeepsALiveActorWhenNewActorIdsFillItsTable) {
    relay_process relay(test::relay_address(),
                        {"--stats", "0.05", "--max-actors", "2", "--publisher-timeout", "30",
                         "--max-actors-per-source", "20"});
    watching_receiver viewer(1, 8, relay.address());
    ASSERT_TRUE(wait_until([&] { return relay.stat("viewers") == 1; }));
    sender owner(8, [](std::chrono::milliseconds) {});
    owner.reset_destination(relay.address().c_str());
    const auto own = make_frame(1, 500, true);  // one fragment each
    owner.send_frame(own.data(), 500);
    ASSERT_TRUE(viewer.wait_frames(1));

    // A stranger fills the table with new actor ids, then tries to claim the live one.
    sender intruder(8, [](std::chrono::milliseconds) {});
    intruder.reset_destination(relay.address().c_str());
    // Each filler is its own sender with a new actor id; the per-source limit of 20 is above the
    // ten tried, so only the table limit applies.
    for (int actor_id = 100; actor_id < 110; ++actor_id) {
        sender filler(actor_id, [](std::chrono::milliseconds) {});
        filler.reset_destination(relay.address().c_str());
        filler.send_frame(own.data(), 500);
    }
    const auto foreign = make_frame(2, 500, true);
    intruder.send_frame(foreign.data(), 500);
    ASSERT_TRUE(wait_until([&] {
        // Actor 8 and filler 100 take both places, the other nine fillers count actor-table-full,
        // and the intruder's single 500-byte datagram counts foreign-publisher once.
        return relay.stat("actor-table-full") == 9 && relay.stat("foreign-publisher") == 1;
    }));
    EXPECT_EQ(relay.stat("actors"), 2);

    owner.send_frame(own.data(), 500);
    ASSERT_TRUE(viewer.wait_frames(2));
    for (const auto& frame : viewer.copy()) EXPECT_EQ(frame, own);
}

// The viewer moves by stop, set_actor_id and start; the relay then replays actor 2's cached key
// frame and forwards only actor 2.
TEST(Relay, MovesAViewerToTheActorItAsksForNext) {
    relay_process relay(test::relay_address(), {"--stats", "0.05"});
    sender actor_one(1, [](std::chrono::milliseconds) {});
    sender actor_two(2, [](std::chrono::milliseconds) {});
    actor_one.reset_destination(relay.address().c_str());
    actor_two.reset_destination(relay.address().c_str());
    const auto one = make_frame(1, 1500, true);
    const auto two = make_frame(2, 1500, true);
    actor_two.send_frame(two.data(), 1500);  // cached for joining viewers
    // A 1500-byte frame is two datagrams, so "in" at 2 means actor 2's key frame is cached before
    // any viewer exists.
    ASSERT_TRUE(wait_until([&] { return relay.stat("in") == 2; }));

    watching_receiver viewer(1, 1, relay.address());
    ASSERT_TRUE(wait_until([&] { return relay.stat("viewers") == 1; }));
    actor_one.send_frame(one.data(), 1500);
    ASSERT_TRUE(viewer.wait_frames(1));
    EXPECT_EQ(viewer.copy()[0], one);

    viewer.receiving.stop();
    viewer.receiving.set_actor_id(2);
    viewer.receiving.start();
    ASSERT_TRUE(viewer.wait_frames(2));  // actor 2's key frame, replayed at the move
    EXPECT_EQ(viewer.copy()[1], two);
    actor_one.send_frame(one.data(), 1500);
    actor_two.send_frame(two.data(), 1500);
    ASSERT_TRUE(viewer.wait_frames(3));
    EXPECT_EQ(viewer.copy()[2], two);
    // No wrong-actor drops shows the relay stopped forwarding actor 1 after the move, and one
    // viewer shows the move replaced the subscription instead of adding one.
    EXPECT_EQ(viewer.receiving.counters().dropped_wrong_actor, 0u);
    EXPECT_EQ(relay.stat("viewers"), 1);
}

// Leaving the block destroys the viewer and stops its receiver; the relay must forget it after the
// 0.3 s subscription timeout.
TEST(Relay, ForgetsSilentViewersAndCountsWhatItDrops) {
    relay_process relay(test::relay_address(),
                        {"--stats", "0.05", "--subscription-timeout", "0.3"});
    {
        watching_receiver viewer(1, 8, relay.address());
        ASSERT_TRUE(wait_until([&] { return relay.stat("viewers") == 1; }));
    }
    EXPECT_TRUE(wait_until([&] { return relay.stat("viewers") == 0; }));

    test::loopback_socket client(test::test_address(2), 0);
    const auto relay_endpoint = test::loopback_socket::endpoint(relay.address(), 3001);
    std::vector<unsigned char> notice(header_size);
    // A well-formed reception notice for actor 8, which must count only in "notices".
    encode_header(control_header(message_kind::reception_notice, 8, 1),
                  std::span(notice).first<header_size>());
    client.send_to(notice, relay_endpoint);
    client.send_to({0, 0, 1}, relay_endpoint);                            // too short
    client.send_to(std::vector<unsigned char>(1001, 0), relay_endpoint);  // too long
    client.send_to(std::vector<unsigned char>(12, 3), relay_endpoint);    // kind 3
    client.send_to(std::vector<unsigned char>(40, 10), relay_endpoint);   // kind 10
    // The two datagrams of bad length count as malformed, the two whose first byte is an unknown
    // kind count as unknown-kind.
    EXPECT_TRUE(wait_until([&] {
        return relay.stat("notices") == 1 && relay.stat("malformed") == 2 &&
               relay.stat("unknown-kind") == 2;
    })) << relay.output();
}

// A stop request must end the relay with code 0 within the wait given and a "stopping" line.
TEST(RelayProgram, EndsCleanlyWhenAskedToStop) {
    relay_process relay(test::relay_address());
    relay.process().request_stop();
    EXPECT_EQ(relay.process().wait_exit(5000), 0);
    EXPECT_NE(relay.output().find("stopping"), std::string::npos);
}

TEST(RelayProgram, RefusesABadActorKeysFileAtStart) {
    const std::string keys = test::temporary_path("livecam-relay-bad-keys");
    const std::pair<const char*, const char*> cases[] = {
        {"7 key extra\n", ":1: a line holds one actor id and one key"},
        {"seven key\n", ":1: an actor id is a whole number of 32 bits, not 'seven'"},
        {"# fine\n4294967296 key\n", ":2: an actor id is a whole number"},
        {"7 a\n7 b\n", ": actor 7 has more than one key"},
    };
    for (const auto& [text, message] : cases) {
        SCOPED_TRACE(text);
        std::ofstream(keys) << text;
        const auto run =
            relay_process::run_to_exit({"--listen", test::relay_address(), "--actor-keys", keys});
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.output.find(keys + message), std::string::npos) << run.output;
    }
    std::remove(keys.c_str());
}

class RelayBadStart : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(RelayBadStart, ExitsWithCodeTwoAndSaysWhy) {
    // The "--listen taken" case listens on its own address, whose port the test takes first;
    // every other case must fail before it binds anything.
    std::vector<std::string> arguments = GetParam();
    // Holding the relay's port for the whole run makes the bind fail; the socket closes at the end
    // of the scope.
    std::optional<test::loopback_socket> taken;
    if (arguments == std::vector<std::string>{"--listen", "taken"}) {
        arguments.back() = test::relay_address();
        taken.emplace(arguments.back(), 3001);
    }
    const auto run = relay_process::run_to_exit(arguments);
    EXPECT_EQ(run.code, 2);
    EXPECT_NE(run.output.find("livecam-relay: "), std::string::npos) << run.output;
}

// Each list is one bad start: an address taken or not IPv4, out-of-range or non-numeric values, a
// flag with no value, a missing keys file and an unknown flag.
INSTANTIATE_TEST_SUITE_P(Arguments, RelayBadStart,
                         testing::Values(std::vector<std::string>{"--listen", "taken"},
                                         std::vector<std::string>{"--listen", "relay.example"},
                                         std::vector<std::string>{"--stats", "-1"},
                                         std::vector<std::string>{"--subscription-timeout", "0"},
                                         std::vector<std::string>{"--max-viewers", "many"},
                                         std::vector<std::string>{"--max-actors"},
                                         std::vector<std::string>{"--max-actors-per-source", "0"},
                                         std::vector<std::string>{"--actor-keys", "/no/such/file"},
                                         std::vector<std::string>{"--colour", "blue"}),
                         [](const auto& param_info) {
                             // Test names keep only letters and digits, so {"--stats", "-1"}
                             // becomes "stats1".
                             std::string name;
                             for (const std::string& argument : param_info.param)
                                 for (char c : argument)
                                     if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

}  // namespace
}  // namespace livecam
