#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <optional>

#include "loopback_socket.h"
#include "support/child_process.h"
#include "support/deadline.h"
#include "support/relay_process.h"
#include "support/udp_impairment.h"
#include "test_frames.h"
#include "transport/datagram_header.h"
#include "transport/receiver.h"
#include "transport/sender.h"

namespace livecam {
namespace {

using test::impairment;
using test::make_frame;
using test::relay_process;
using test::wait_until;
using namespace std::chrono_literals;

// A figure from the relay's latest statistics line, e.g. relay_stat(relay, "viewers");
// -1 before the first line.
long relay_stat(const relay_process& relay, const std::string& name) {
    const std::string output = relay.output();
    const auto at = output.rfind(" " + name + " ");
    if (at == std::string::npos) return -1;
    return std::strtol(output.c_str() + at + name.size() + 2, nullptr, 10);
}

// A receiver that keeps every frame it is handed.
struct watching_receiver {
    receiver receiving;
    std::mutex lock;
    std::vector<std::vector<unsigned char>> frames;  // guarded by lock

    watching_receiver(int viewer, int actor, const std::string& relay_address) : receiving(viewer) {
        receiving.set_frame_callback([this](unsigned char* frame, int length) {
            std::lock_guard guard(lock);
            frames.emplace_back(frame, frame + length);
        });
        receiving.set_actor_id(actor);
        receiving.reset_destination(relay_address.c_str());
        receiving.start();
    }
    // The receiver's thread writes the frames: stop it before they go.
    ~watching_receiver() { receiving.stop(); }
    std::vector<std::vector<unsigned char>> copy() {
        std::lock_guard guard(lock);
        return frames;
    }
    bool wait_frames(std::size_t count) {
        return wait_until([&] { return copy().size() >= count; });
    }
    // Every datagram the relay forwarded has been looked at, and every accepted frame shown.
    bool has_handled(std::uint64_t forwarded) {
        const auto c = receiving.counters();
        return datagrams_seen() == forwarded && copy().size() == c.frames.frames_accepted;
    }
    std::uint64_t datagrams_seen() const {
        const auto c = receiving.counters();
        return c.datagrams_taken + c.dropped_foreign_source + c.dropped_not_video +
               c.dropped_wrong_actor + c.dropped_malformed + c.dropped_too_long +
               c.dropped_duplicate;
    }
};

// The stream the end-to-end tests send: frames of two to six fragments, a key frame every tenth.
constexpr int stream_frames = 40;
int stream_length(int sequence) {
    return 989 + (sequence * 1543) % 4500;
}
bool stream_key(int sequence) {
    return sequence % 10 == 1;
}
std::vector<unsigned char> stream_frame(int sequence) {
    return make_frame(sequence, stream_length(sequence), stream_key(sequence));
}

// Which stream frames a receiver showed, in order; 0 for a frame that matches none.
std::vector<int> identify(const std::vector<std::vector<unsigned char>>& frames) {
    std::vector<int> sequences;
    for (const auto& frame : frames) {
        int found = 0;
        for (int sequence = 1; sequence <= stream_frames && found == 0; ++sequence)
            if (frame == stream_frame(sequence)) found = sequence;
        sequences.push_back(found);
    }
    return sequences;
}

struct impairment_case {
    int slot;  // picks this case's loopback addresses
    std::string name;
    std::vector<impairment> steps;
    bool all_frames_arrive;
};

void PrintTo(const impairment_case& c, std::ostream* out) {
    *out << c.name;
}

class RelayEndToEnd : public testing::TestWithParam<impairment_case> {};

// sender -> impairment stage -> livecam-relay -> two receivers
TEST_P(RelayEndToEnd, DeliversIntactFramesInTheAcceptedOrder) {
    const impairment_case& pattern = GetParam();
    const std::string stage_address = "127.0.2." + std::to_string(50 + 2 * pattern.slot);
    const std::string relay_address = "127.0.2." + std::to_string(51 + 2 * pattern.slot);
    relay_process relay(relay_address, {"--stats", "0.05"});
    test::udp_impairment stage(stage_address, 3001, relay_address, 3001,
                               {pattern.name, pattern.steps});
    watching_receiver first(1, 4, relay_address);
    watching_receiver second(2, 4, relay_address);
    ASSERT_TRUE(wait_until([&] { return relay_stat(relay, "viewers") == 2; }));

    sender sending(4, [](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); });
    sending.reset_destination(stage_address.c_str());
    std::uint64_t datagrams = 0;
    for (int sequence = 1; sequence <= stream_frames; ++sequence) {
        const auto frame = stream_frame(sequence);
        sending.send_frame(frame.data(), static_cast<int>(frame.size()));
        datagrams += static_cast<std::uint64_t>(fragment_count_for(static_cast<int>(frame.size())));
    }
    ASSERT_TRUE(wait_until([&] {
        return stage.settled() == datagrams && first.has_handled(stage.forwarded()) &&
               second.has_handled(stage.forwarded());
    })) << stage.forwarded()
        << " " << first.datagrams_seen() << " " << second.datagrams_seen();

    for (watching_receiver* viewer : {&first, &second}) {
        const auto shown = identify(viewer->copy());
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(stream_key(shown.front()));
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_TRUE(shown[i] != 0 && (stream_key(shown[i]) || shown[i] == shown[i - 1] + 1))
                << "frame " << shown[i] << " after " << shown[i - 1];
        if (pattern.all_frames_arrive) {
            EXPECT_EQ(shown.size(), static_cast<std::size_t>(stream_frames))
                << testing::PrintToString(shown);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, RelayEndToEnd,
    testing::Values(
        impairment_case{0, "clean", {impairment::pass}, true},
        impairment_case{1,
                        "duplicate_every_third",
                        {impairment::pass, impairment::pass, impairment::duplicate},
                        true},
        impairment_case{
            2, "swap_neighbours", {impairment::hold, impairment::pass, impairment::pass}, true},
        impairment_case{3,
                        "drop_every_seventh",
                        {impairment::pass, impairment::pass, impairment::pass, impairment::pass,
                         impairment::pass, impairment::pass, impairment::drop},
                        false},
        impairment_case{
            4,
            "burst_loss",
            {impairment::pass, impairment::pass, impairment::pass,      impairment::pass,
             impairment::pass, impairment::pass, impairment::pass,      impairment::pass,
             impairment::pass, impairment::pass, impairment::pass,      impairment::pass,
             impairment::pass, impairment::pass, impairment::pass,      impairment::drop,
             impairment::drop, impairment::drop, impairment::duplicate, impairment::hold},
            false}),
    [](const auto& param_info) { return param_info.param.name; });

TEST(Relay, ReplaysFromTheLatestKeyFrameToAJoiningViewer) {
    relay_process relay("127.0.2.70", {"--stats", "0.05"});
    sender sending(6, [](std::chrono::milliseconds) {});
    sending.reset_destination("127.0.2.70");
    const std::vector<std::vector<unsigned char>> frames{
        make_frame(1, 3000, true), make_frame(2, 1500, false), make_frame(3, 30000, true),
        make_frame(4, 1500, false), make_frame(5, 900, false)};
    for (const auto& frame : frames)
        sending.send_frame(frame.data(), static_cast<int>(frame.size()));
    ASSERT_TRUE(wait_until([&] { return relay_stat(relay, "in") == 4 + 2 + 31 + 2 + 1; }));

    watching_receiver late(1, 6, "127.0.2.70");
    ASSERT_TRUE(late.wait_frames(3));
    const auto shown = late.copy();
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[0], frames[2]);
    EXPECT_EQ(shown[1], frames[3]);
    EXPECT_EQ(shown[2], frames[4]);

    // Live frames follow the replay directly.
    sending.send_frame(make_frame(6, 1200, false).data(), 1200);
    ASSERT_TRUE(late.wait_frames(4));
    EXPECT_EQ(late.copy()[3], make_frame(6, 1200, false));
}

TEST(Relay, KeepsAnActorToItsFirstSourceUntilThatFallsSilent) {
    relay_process relay("127.0.2.71", {"--stats", "0.05", "--publisher-timeout", "0.3"});
    watching_receiver viewer(1, 8, "127.0.2.71");
    ASSERT_TRUE(wait_until([&] { return relay_stat(relay, "viewers") == 1; }));
    sender owner(8, [](std::chrono::milliseconds) {});
    sender intruder(8, [](std::chrono::milliseconds) {});
    owner.reset_destination("127.0.2.71");
    intruder.reset_destination("127.0.2.71");
    const auto own = make_frame(1, 1000, true);
    const auto foreign = make_frame(2, 1000, true);
    owner.send_frame(own.data(), 1000);
    intruder.send_frame(foreign.data(), 1000);
    owner.send_frame(own.data(), 1000);
    ASSERT_TRUE(viewer.wait_frames(2));
    ASSERT_TRUE(wait_until([&] { return relay_stat(relay, "foreign-publisher") == 2; }));
    for (const auto& frame : viewer.copy()) EXPECT_EQ(frame, own);

    // Once the owner has been silent for the publisher timeout, another source may publish.
    ASSERT_TRUE(wait_until(
        [&] {
            intruder.send_frame(foreign.data(), 1000);
            const auto shown = viewer.copy();
            return shown.back() == foreign;
        },
        10s, 50ms));
}

TEST(Relay, KeepsALiveActorWhenNewActorIdsFillItsTable) {
    relay_process relay("127.0.2.73",
                        {"--stats", "0.05", "--max-actors", "2", "--publisher-timeout", "30"});
    watching_receiver viewer(1, 8, "127.0.2.73");
    ASSERT_TRUE(wait_until([&] { return relay_stat(relay, "viewers") == 1; }));
    sender owner(8, [](std::chrono::milliseconds) {});
    owner.reset_destination("127.0.2.73");
    const auto own = make_frame(1, 500, true);  // one fragment each
    owner.send_frame(own.data(), 500);
    ASSERT_TRUE(viewer.wait_frames(1));

    // A stranger fills the table with new actor ids, then tries to claim the live one.
    sender intruder(8, [](std::chrono::milliseconds) {});
    intruder.reset_destination("127.0.2.73");
    for (int actor_id = 100; actor_id < 110; ++actor_id) {
        sender filler(actor_id, [](std::chrono::milliseconds) {});
        filler.reset_destination("127.0.2.73");
        filler.send_frame(own.data(), 500);
    }
    const auto foreign = make_frame(2, 500, true);
    intruder.send_frame(foreign.data(), 500);
    ASSERT_TRUE(wait_until([&] {
        return relay_stat(relay, "actor-table-full") == 9 &&
               relay_stat(relay, "foreign-publisher") == 1;
    }));
    EXPECT_EQ(relay_stat(relay, "actors"), 2);

    owner.send_frame(own.data(), 500);
    ASSERT_TRUE(viewer.wait_frames(2));
    for (const auto& frame : viewer.copy()) EXPECT_EQ(frame, own);
}

TEST(Relay, MovesAViewerToTheActorItAsksForNext) {
    relay_process relay("127.0.2.72", {"--stats", "0.05"});
    sender actor_one(1, [](std::chrono::milliseconds) {});
    sender actor_two(2, [](std::chrono::milliseconds) {});
    actor_one.reset_destination("127.0.2.72");
    actor_two.reset_destination("127.0.2.72");
    const auto one = make_frame(1, 1500, true);
    const auto two = make_frame(2, 1500, true);
    actor_two.send_frame(two.data(), 1500);  // cached for joining viewers
    ASSERT_TRUE(wait_until([&] { return relay_stat(relay, "in") == 2; }));

    watching_receiver viewer(1, 1, "127.0.2.72");
    ASSERT_TRUE(wait_until([&] { return relay_stat(relay, "viewers") == 1; }));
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
    EXPECT_EQ(viewer.receiving.counters().dropped_wrong_actor, 0u);
    EXPECT_EQ(relay_stat(relay, "viewers"), 1);
}

TEST(Relay, ForgetsSilentViewersAndCountsWhatItDrops) {
    relay_process relay("127.0.2.73", {"--stats", "0.05", "--subscription-timeout", "0.3"});
    {
        watching_receiver viewer(1, 8, "127.0.2.73");
        ASSERT_TRUE(wait_until([&] { return relay_stat(relay, "viewers") == 1; }));
    }
    EXPECT_TRUE(wait_until([&] { return relay_stat(relay, "viewers") == 0; }));

    test::loopback_socket client("127.0.2.74", 0);
    const auto relay_endpoint = test::loopback_socket::endpoint("127.0.2.73", 3001);
    std::vector<unsigned char> notice(header_size);
    encode_header(control_header(message_kind::reception_notice, 8, 1),
                  std::span(notice).first<header_size>());
    client.send_to(notice, relay_endpoint);
    client.send_to({0, 0, 1}, relay_endpoint);                            // too short
    client.send_to(std::vector<unsigned char>(1001, 0), relay_endpoint);  // too long
    client.send_to(std::vector<unsigned char>(12, 3), relay_endpoint);    // kind 3
    client.send_to(std::vector<unsigned char>(40, 9), relay_endpoint);    // kind 9
    EXPECT_TRUE(wait_until([&] {
        return relay_stat(relay, "notices") == 1 && relay_stat(relay, "malformed") == 2 &&
               relay_stat(relay, "unknown-kind") == 2;
    })) << relay.output();
}

TEST(RelayProgram, EndsCleanlyOnSigterm) {
    relay_process relay("127.0.2.75");
    kill(relay.process().pid(), SIGTERM);
    EXPECT_EQ(relay.process().wait_exit(5000), 0);
    EXPECT_NE(relay.output().find("stopping"), std::string::npos);
}

class RelayBadStart : public testing::TestWithParam<std::vector<std::string>> {};

TEST_P(RelayBadStart, ExitsWithCodeTwoAndSaysWhy) {
    // The case that listens on 127.0.2.76 finds its port taken; every other case must fail
    // before it binds anything (cases run in parallel, so they cannot share one taken port).
    std::optional<test::loopback_socket> taken;
    if (GetParam() == std::vector<std::string>{"--listen", "127.0.2.76"})
        taken.emplace("127.0.2.76", 3001);
    const std::string output = "/tmp/livecam-relay-bad-" + std::to_string(getpid()) + ".log";
    std::vector<std::string> arguments{test::program_path("livecam-relay")};
    arguments.insert(arguments.end(), GetParam().begin(), GetParam().end());
    test::child_process relay(arguments, output);
    EXPECT_EQ(relay.wait_exit(10000), 2);
    std::ifstream file(output);
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("livecam-relay: "), std::string::npos) << text;
    std::remove(output.c_str());
}

INSTANTIATE_TEST_SUITE_P(Arguments, RelayBadStart,
                         testing::Values(std::vector<std::string>{"--listen", "127.0.2.76"},
                                         std::vector<std::string>{"--listen", "relay.example"},
                                         std::vector<std::string>{"--stats", "-1"},
                                         std::vector<std::string>{"--subscription-timeout", "0"},
                                         std::vector<std::string>{"--max-viewers", "many"},
                                         std::vector<std::string>{"--max-actors"},
                                         std::vector<std::string>{"--colour", "blue"}),
                         [](const auto& param_info) {
                             std::string name;
                             for (const std::string& argument : param_info.param)
                                 for (char c : argument)
                                     if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

}  // namespace
}  // namespace livecam
