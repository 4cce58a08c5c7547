// Frames through an impairment stage and the relay, in the order the receivers accept them.
// Linux only: the stage and the relay each need an address of their own on port 3001.

#include <gtest/gtest.h>

#include "relay_watch.h"
#include "support/relay_process.h"
#include "support/udp_impairment.h"
#include "test_frames.h"
#include "transport/datagram_header.h"
#include "transport/sender.h"

namespace livecam {
namespace {

using test::impairment;
using test::make_frame;
using test::relay_process;
using test::relay_stat;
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
}  // namespace
}  // namespace livecam
