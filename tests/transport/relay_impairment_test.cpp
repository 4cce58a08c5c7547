// Frames through impairment stages and the relay, in the order the receivers accept them.
// Linux only: the stages and the relay each need an address of their own on port 3001.

#include <gtest/gtest.h>

#include "relay_watch.h"
#include "support/relay_process.h"
#include "support/test_address.h"
#include "support/udp_impairment.h"
#include "test_frames.h"
#include "transport/datagram_header.h"
#include "transport/sender.h"

namespace livecam {
namespace {

using test::impaired_direction;
using test::impairment;
using test::make_frame;
using test::random_faults;
using test::relay_process;
using test::wait_until;
using test::watching_receiver;
using namespace std::chrono_literals;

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

// Which of the first `sent` stream frames a receiver showed, in order; 0 for a frame that
// matches none.
std::vector<int> identify(const std::vector<std::vector<unsigned char>>& frames,
                          int sent = stream_frames) {
    std::vector<int> sequences;
    for (const auto& frame : frames) {
        int found = 0;
        for (int sequence = 1; sequence <= sent && found == 0; ++sequence)
            if (frame == stream_frame(sequence)) found = sequence;
        sequences.push_back(found);
    }
    return sequences;
}

// Whether a receiver may show stream frame `next` after `previous`: the frame after it, or a
// newer key frame.
bool may_follow(int previous, int next) {
    return next != 0 && next > previous && (next == previous + 1 || stream_key(next));
}

struct impairment_case {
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
    const std::string stage_address = test::test_address(1);
    const std::string relay_address = test::test_address(2);
    relay_process relay(relay_address, {"--stats", "0.05"});
    test::udp_impairment stage(stage_address, 3001, relay_address, 3001,
                               {pattern.name, pattern.steps});
    watching_receiver first(1, 4, relay_address);
    watching_receiver second(2, 4, relay_address);
    ASSERT_TRUE(wait_until([&] { return relay.stat("viewers") == 2; }));

    sender sending(4, [](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); });
    sending.reset_destination(stage_address.c_str());
    std::uint64_t datagrams = 0;
    for (int sequence = 1; sequence <= stream_frames; ++sequence) {
        const auto frame = stream_frame(sequence);
        sending.send_frame(frame.data(), static_cast<int>(frame.size()));
        datagrams += static_cast<std::uint64_t>(fragment_count_for(static_cast<int>(frame.size())));
    }
    // Every datagram the stage forwarded has been looked at (repairs come on top), and every
    // accepted frame shown.
    const auto caught_up = [&](watching_receiver& viewer) {
        return viewer.datagrams_seen() >= stage.forwarded() &&
               viewer.copy().size() == viewer.receiving.counters().frames.frames_accepted;
    };
    ASSERT_TRUE(wait_until([&] {
        return stage.settled() >= datagrams && caught_up(first) && caught_up(second);
    })) << stage.forwarded()
        << " " << first.datagrams_seen() << " " << second.datagrams_seen();

    for (watching_receiver* viewer : {&first, &second}) {
        // A frame that waits for a repair comes after the datagrams have been looked at.
        if (pattern.all_frames_arrive) viewer->wait_frames(stream_frames);
        const auto shown = identify(viewer->copy());
        ASSERT_FALSE(shown.empty());
        EXPECT_TRUE(stream_key(shown.front()));
        for (std::size_t i = 1; i < shown.size(); ++i)
            EXPECT_TRUE(may_follow(shown[i - 1], shown[i]))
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
        impairment_case{"clean", {impairment::pass}, true},
        impairment_case{"duplicate_every_third",
                        {impairment::pass, impairment::pass, impairment::duplicate},
                        true},
        impairment_case{
            "swap_neighbours", {impairment::hold, impairment::pass, impairment::pass}, true},
        impairment_case{"drop_every_seventh",
                        {impairment::pass, impairment::pass, impairment::pass, impairment::pass,
                         impairment::pass, impairment::pass, impairment::drop},
                        false},
        impairment_case{
            "burst_loss",
            {impairment::pass, impairment::pass, impairment::pass,      impairment::pass,
             impairment::pass, impairment::pass, impairment::pass,      impairment::pass,
             impairment::pass, impairment::pass, impairment::pass,      impairment::pass,
             impairment::pass, impairment::pass, impairment::pass,      impairment::drop,
             impairment::drop, impairment::drop, impairment::duplicate, impairment::hold},
            false}),
    [](const auto& param_info) { return param_info.param.name; });

struct lossy_case {
    std::string name;
    random_faults faults;  // on both legs, each direction, after the path's delay
    // Frames shown at least, of 60 (without repair, a loss costs every frame up to the next
    // key frame).
    std::size_t frames_shown;
};

void PrintTo(const lossy_case& c, std::ostream* out) {
    *out << c.name;
}

class LossyLegs : public testing::TestWithParam<lossy_case> {};

// sender -> stage -> livecam-relay -> stage -> receiver, each stage delaying every datagram
// by 20 ms and losing some each way (the stream, the view requests, the repair requests).
TEST_P(LossyLegs, ShowsIntactFramesInTheAcceptedOrderAndRepairsLosses) {
    const lossy_case& c = GetParam();
    constexpr int actor = 4;
    constexpr int frames = 60;
    relay_process relay(test::test_address(1), {"--stats", "0.05"});
    random_faults toward_actor = c.faults;
    random_faults toward_viewer = c.faults;
    toward_actor.delay_ms = toward_viewer.delay_ms = 20;
    toward_viewer.seed = c.faults.seed + 1000;
    test::udp_random_impairment actor_leg(test::test_address(2), peer_port, relay.address(),
                                          peer_port, toward_actor, impaired_direction::both);
    test::udp_random_impairment viewer_leg(test::test_address(3), peer_port, relay.address(),
                                           peer_port, toward_viewer, impaired_direction::both);
    watching_receiver viewer(1, actor, test::test_address(3));
    ASSERT_TRUE(wait_until([&] { return relay.stat("viewers") == 1; }, 20s));

    sender sending(actor, [](std::chrono::milliseconds) { std::this_thread::sleep_for(1ms); });
    sending.reset_destination(test::test_address(2).c_str());
    for (int sequence = 1; sequence <= frames; ++sequence) {
        const auto frame = stream_frame(sequence);
        sending.send_frame(frame.data(), static_cast<int>(frame.size()));
        std::this_thread::sleep_for(40ms);  // the stream's own rate: 25 frames a second
    }

    const bool lossless = c.faults.loss == 0 && c.faults.burst_start == 0;
    if (!lossless) {
        // The seeded draws lose stream fragments on the way to the relay; the relay asks the
        // sender for them, and the sender sends them again from its history.
        EXPECT_GT(actor_leg.counts(true).dropped, 0u);
        EXPECT_TRUE(wait_until([&] { return relay.stat("asked-publisher") > 0; }));
        EXPECT_TRUE(wait_until([&] { return sending.counters().fragments_resent > 0; }));
        EXPECT_GT(actor_leg.counts(true).repeats_taken, 0u);
        // The receiver asks for what went missing, on either leg, and stores the repairs.
        EXPECT_TRUE(wait_until([&] { return viewer.receiving.counters().fragments_repaired > 0; }));
        // Fragments lost on the way to the receiver come again from the relay's cache.
        if (viewer_leg.counts(false).dropped >= 3) {
            EXPECT_TRUE(wait_until([&] { return relay.stat("repaired") > 0; }));
        }
    }
    // Frames held back for a repair come once it arrives, or once given up.
    EXPECT_TRUE(viewer.wait_frames(c.frames_shown)) << viewer.copy().size() << " frames shown";

    const auto shown = identify(viewer.copy(), frames);
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(stream_key(shown.front()));
    for (std::size_t i = 1; i < shown.size(); ++i)
        EXPECT_TRUE(may_follow(shown[i - 1], shown[i]))
            << "frame " << shown[i] << " after " << shown[i - 1];
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, LossyLegs,
    testing::Values(lossy_case{"no_loss", {}, 60},
                    lossy_case{"loss_1_percent", {.seed = 3, .loss = 0.01}, 54},
                    lossy_case{"loss_5_percent", {.seed = 5, .loss = 0.05}, 48},
                    lossy_case{"loss_10_percent", {.seed = 7, .loss = 0.10}, 36},
                    lossy_case{
                        "burst_loss", {.seed = 9, .burst_start = 0.01, .burst_length = 8}, 42}),
    [](const auto& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace livecam
