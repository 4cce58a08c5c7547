// Switching an actor into low-latency mode and back while it sends, through the real relay to
// a viewer drawing into Xvfb: the viewer, which is told nothing, goes on showing new pictures
// in either mode.

#include <gtest/gtest.h>

#include "livecam/actor.h"
#include "livecam/viewer.h"
#include "sending_support.h"
#include "support/relay_process.h"
#include "support/test_address.h"
#include "support/x_server.h"

namespace livecam::test {
namespace {

TEST(actor_low_latency, a_running_viewer_keeps_showing_pictures_across_switches) {
    test_window window(320, 240);
    relay_process relay(test_address(), {"--stats", "0"});

    actor sending(31);
    sending.reset_device_index(test_camera_index());
    sending.reset_send_destination(relay.address().c_str(), "3001");
    viewer showing(32);
    showing.reset_receive_destation(relay.address().c_str(), "3001");
    showing.reset_actor_id(31);
    showing.reset_view_positon(window.reference(), 0, 0, 320, 240);
    showing.start_view();
    ASSERT_TRUE(sending.start_send());
    ASSERT_TRUE(shows_new_frames(window, 0, 0, 320, 240, 5));

    // Each switch opens the encoder afresh: the viewer can only go on from the key frame
    // that starts the new stream.
    for (const bool low_latency : {true, false, true}) {
        sending.reset_low_latency(low_latency);
        EXPECT_TRUE(shows_new_frames(window, 0, 0, 320, 240, 10))
            << (low_latency ? "into" : "out of") << " low latency";
    }
    EXPECT_TRUE(relay.process().running());
}

// Low latency chosen before sending starts, and a local view beside it.
TEST(actor_low_latency, sends_from_the_start_in_low_latency_mode) {
    test_window window(640, 240);
    relay_process relay(test_address(), {"--stats", "0"});

    actor sending(33);
    sending.reset_low_latency(true);
    sending.reset_device_index(test_camera_index());
    sending.reset_send_destination(relay.address().c_str(), "3001");
    sending.reset_view_position(window.reference(), 0, 0, 320, 240);
    viewer showing(34);
    showing.reset_receive_destation(relay.address().c_str(), "3001");
    showing.reset_actor_id(33);
    showing.reset_view_positon(window.reference(), 320, 0, 320, 240);
    showing.start_view();
    ASSERT_TRUE(sending.start_send());
    ASSERT_TRUE(sending.start_view());
    EXPECT_TRUE(shows_new_frames(window, 0, 0, 320, 240, 5));
    EXPECT_TRUE(shows_new_frames(window, 320, 0, 320, 240, 5));
}

}  // namespace
}  // namespace livecam::test
