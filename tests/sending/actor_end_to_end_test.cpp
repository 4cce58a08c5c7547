// The test camera through an actor, the real relay and a viewer, into one window with a
// local and a remote pane, read back from the screen.

#include <gtest/gtest.h>

#include "livecam/actor.h"
#include "livecam/viewer.h"
#include "sending_support.h"
#include "support/deadline.h"
#include "support/relay_process.h"
#include "support/test_address.h"
#include "support/x_server.h"

namespace livecam::test {
namespace {

TEST(actor_end_to_end, stamp_reaches_the_local_and_the_remote_pane) {
    test_window window(640, 240);
    relay_process relay(test_address(), {"--stats", "0"});  // returns once the relay listens

    actor sending(5);
    sending.reset_device_index(test_camera_index());
    sending.reset_send_destination(relay.address().c_str(), "3001");
    sending.reset_view_position(window.reference(), 0, 0, 320, 240);
    viewer showing(6);
    showing.reset_receive_destation(relay.address().c_str(), "3001");
    showing.reset_actor_id(5);
    showing.reset_view_positon(window.reference(), 320, 0, 320, 240);
    showing.start_view();
    ASSERT_TRUE(sending.start_send());
    ASSERT_TRUE(sending.start_view());

    EXPECT_TRUE(shows_new_frames(window, 0, 0, 320, 240, 5));
    EXPECT_TRUE(shows_new_frames(window, 320, 0, 320, 240, 5));
    // The remote pane shows a picture the local pane has shown already.
    const auto remote = shown_stamp(window, 320, 0, 320, 240);
    const auto local = shown_stamp(window, 0, 0, 320, 240);
    ASSERT_TRUE(remote && local);
    EXPECT_LE(remote->frame_counter, local->frame_counter);
    EXPECT_TRUE(relay.process().running());
}

}  // namespace
}  // namespace livecam::test
