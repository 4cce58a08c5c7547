// Host threads calling every exported operation of two viewers at once, in random order,
// while other viewers are built and destroyed beside them and an actor streams the test
// camera through the real relay: no sanitizer report, no deadlock, no crash, and afterwards a
// viewer pointed back at the actor shows its pictures again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "churn/churn_support.h"
#include "churn/host_operations.h"
#include "livecam/actor.h"
#include "livecam/viewer.h"
#include "support/relay_process.h"
#include "support/test_address.h"
#include "support/x_server.h"

namespace livecam::test {
namespace {

using namespace std::chrono_literals;

TEST(viewer_churn, every_operation_from_four_host_threads_while_viewers_come_and_go) {
    watchdog guard("viewer_churn", 90s);
    use_x_server();
    test_window covered(480, 400);
    test_window screen(checked_x + 320, 400);  // made last: on top, read back
    const churn_scene scene{
        test_address(1), test_address(2), test_camera_index(), 31, {&covered, &screen}};
    relay_process relay(scene.relay_address, {"--stats", "0"});

    actor sending(scene.actor_id);
    sending.reset_device_index(scene.camera);
    sending.reset_send_destination(scene.relay_address.c_str(), "3001");
    ASSERT_TRUE(sending.start_send());

    viewer first(41);
    viewer second(42);
    for (viewer* shown : {&first, &second}) {
        shown->reset_receive_destation(scene.relay_address.c_str(), "");
        shown->reset_actor_id(scene.actor_id);
        shown->reset_view_positon(screen.reference(), 0, 0, 320, 240);
        shown->start_view();
    }

    guard.stage("churning");
    {
        churn callers(guard);
        for (int thread = 0; thread < 4; ++thread)
            callers.add_random_caller(viewer_operations({&first, &second}, scene), 200);
        callers.add_thread("viewers coming and going",
                           [&](const auto& note) { viewers_come_and_go(scene, 100, 30, note); });
        EXPECT_EQ(callers.finish(), std::vector<std::string>{});
    }

    guard.stage("checking that a viewer shows the actor again");
    first.reset_receive_destation(scene.relay_address.c_str(), "");
    first.reset_actor_id(scene.actor_id);
    first.reset_view_positon(screen.reference(), checked_x, 0, 320, 240);
    first.stop_view();  // the next start asks for the actor set above
    first.start_view();
    EXPECT_TRUE(shows_moving_pictures(screen, checked_x, 0, 320, 240));
    guard.stage("tearing down");
}

}  // namespace
}  // namespace livecam::test
