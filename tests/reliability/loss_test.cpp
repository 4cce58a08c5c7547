#include <gtest/gtest.h>

#include "support/deadline.h"
#include "support/relay_process.h"
#include "support/stream_source.h"
#include "support/test_address.h"
#include "support/udp_impairment.h"
#include "support/viewing_rig.h"
#include "transport/datagram_header.h"

namespace livecam {
namespace {

using namespace std::chrono_literals;
using test::impaired_direction;
using test::random_faults;
using test::udp_random_impairment;
using test::wait_until;

struct fault_case {
    std::string name;
    random_faults faults;  // on both legs (actor -> relay, relay -> viewer), each direction
};

void PrintTo(const fault_case& c, std::ostream* out) {
    *out << c.name;
}

random_faults loss(double share) {
    return {.loss = share};
}

class FaultyNetwork : public testing::TestWithParam<fault_case> {};

// stream -> stage -> livecam-relay -> stage -> viewer -> X window, the stages delaying every
// datagram by 20 ms and dropping, reordering, duplicating or delaying some more by a seeded
// random draw, each way: the stream and the requests that repair it.
TEST_P(FaultyNetwork, KeepsShowingNewPicturesAfterLosses) {
    const fault_case& c = GetParam();
    constexpr int actor_id = 7;
    test::relay_process relay(test::test_address(1));
    random_faults actor_side = c.faults;
    random_faults viewer_side = c.faults;
    actor_side.delay_ms = viewer_side.delay_ms = 20;
    viewer_side.seed = c.faults.seed + 1000;
    udp_random_impairment actor_leg(test::test_address(2), peer_port, relay.address(), peer_port,
                                    actor_side, impaired_direction::both);
    udp_random_impairment viewer_leg(test::test_address(3), peer_port, relay.address(), peer_port,
                                     viewer_side, impaired_direction::both);
    test::viewing_rig rig(test::test_address(3), actor_id);
    test::stream_source stream(test::test_address(2), actor_id,
                               {.stamped = true, .first_counter = 1});

    ASSERT_TRUE(wait_until([&] { return rig.watch().pictures() >= 3; }, 60s))
        << "no pictures got through";
    // Faults have struck by now, or will within the next seconds; pictures go on arriving.
    const auto faults_seen = [&] {
        return actor_leg.dropped() + actor_leg.duplicated() + actor_leg.reordered() +
               viewer_leg.dropped() + viewer_leg.duplicated() + viewer_leg.reordered();
    };
    ASSERT_TRUE(wait_until([&] { return faults_seen() >= 3; }, 60s));
    const std::size_t shown_before = rig.watch().pictures();
    EXPECT_TRUE(wait_until([&] { return rig.watch().pictures() >= shown_before + 5; }, 60s))
        << "shown " << rig.watch().pictures() << " of " << stream.frames_made() << " made";

    // Counters only move forward on screen: every picture shown is newer than the last.
    const auto seen = rig.watch().sightings();
    for (std::size_t i = 1; i < seen.size(); ++i)
        EXPECT_GT(seen[i].frame_counter, seen[i - 1].frame_counter) << "at picture " << i;
}

INSTANTIATE_TEST_SUITE_P(
    Patterns, FaultyNetwork,
    testing::Values(fault_case{"loss_1_percent", loss(0.01)},
                    fault_case{"loss_5_percent", loss(0.05)},
                    fault_case{"loss_10_percent", loss(0.10)},
                    fault_case{"burst_loss", {.burst_start = 0.01, .burst_length = 8}},
                    fault_case{"reordering", {.reorder = 0.1}},
                    fault_case{"duplication", {.duplicate = 0.1}},
                    fault_case{"jitter_and_reordering", {.reorder = 0.05, .jitter_ms = 40}}),
    [](const testing::TestParamInfo<fault_case>& param_info) { return param_info.param.name; });

}  // namespace
}  // namespace livecam
