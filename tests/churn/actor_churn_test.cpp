// Host threads calling every exported operation of one actor at once, in random order, while
// the test camera's pictures flow through the real relay to a viewer: no sanitizer report,
// no deadlock, no crash, and afterwards the actor still captures, draws and sends.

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

TEST(actor_churn, every_operation_from_four_host_threads_while_frames_flow) {
    watchdog guard("actor_churn", 90s);
    use_x_server();
    // Test windows all open at the screen's corner: the one made last is on top and is the
    // one read back.
    test_window covered(480, 400);
    test_window screen(checked_x + 320, 400);
    const churn_scene scene{
        test_address(1), test_address(2), test_camera_index(), 21, {&covered, &screen}};
    relay_process relay(scene.relay_address, {"--stats", "0"});

    viewer showing(22);
    showing.reset_receive_destation(scene.relay_address.c_str(), "");
    showing.reset_actor_id(scene.actor_id);
    showing.reset_view_positon(screen.reference(), checked_x, 0, 320, 240);
    showing.start_view();

    guard.stage("churning");
    {
        actor sending(scene.actor_id);
        sending.reset_device_index(scene.camera);
        sending.reset_send_destination(scene.relay_address.c_str(), "3001");
        sending.reset_view_position(screen.reference(), 0, 0, 320, 240);
        ASSERT_TRUE(sending.start_send());

        churn callers(guard);
        for (int thread = 0; thread < 4; ++thread)
            callers.add_random_caller(actor_operations(sending, scene), 150);
        EXPECT_EQ(callers.finish(), std::vector<std::string>{});

        guard.stage("checking that the actor still captures, draws and sends");
        EXPECT_TRUE(sending.reset_device_index(scene.camera));
        sending.reset_send_destination(scene.relay_address.c_str(), "3001");
        sending.reset_view_position(screen.reference(), 0, 0, 320, 240);
        EXPECT_TRUE(sending.start_view());
        EXPECT_TRUE(sending.start_send());
        EXPECT_TRUE(shows_moving_pictures(screen, 0, 0, 320, 240)) << "local view";
        EXPECT_TRUE(shows_moving_pictures(screen, checked_x, 0, 320, 240)) << "remote view";
        guard.stage("destroying the actor while it sends and views");
    }
    guard.stage("tearing down");
}

}  // namespace
}  // namespace livecam::test
