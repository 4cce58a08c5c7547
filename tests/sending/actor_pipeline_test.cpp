// What the actor does with each frame: sending, the local view, and failed sends.

#include <gtest/gtest.h>

#include <boost/system/system_error.hpp>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "livecam/actor.h"
#include "sending/frame_counters.h"
#include "sending_support.h"
#include "support/deadline.h"
#include "support/test_address.h"
#include "support/x_server.h"

namespace livecam::test {
namespace {

// Fill colour of the test windows here: a pixel that still has it was never drawn over.
constexpr std::uint32_t background = 0x123456;

// With no send destination every send fails, yet the local view must keep drawing and each camera
// frame must pass the pipeline about once rather than being retried.
TEST(actor_pipeline, failed_sends_keep_the_local_view_going_at_the_capture_rate) {
    test_window window(320, 240);
    actor subject(1);  // no destination: every send fails
    subject.reset_device_index(test_camera_index());
    subject.reset_view_position(window.reference(), 0, 0, 320, 240);
    ASSERT_TRUE(subject.start_send());
    ASSERT_TRUE(subject.start_view());
    const frame_counters& counters = sending_counters();
    // Two failures show the pipeline is capturing and failing before anything is measured.
    ASSERT_TRUE(wait_until([&] { return counters.failed_sends >= 2; }));

    const auto first_shown = shown_stamp(window, 0, 0, 320, 240);
    const std::uint64_t first_captured = counters.captured;
    const std::uint64_t first_failed = counters.failed_sends;
    ASSERT_TRUE(shows_new_frames(window, 0, 0, 320, 240, 10));
    const auto last_shown = shown_stamp(window, 0, 0, 320, 240);
    const std::uint64_t captured = counters.captured - first_captured;
    ASSERT_TRUE(first_shown && last_shown);
    // Elapsed camera frames come from the stamps drawn at the start and end, while captured counts
    // pipeline passes over the same span; both are unsigned differences.
    const std::uint32_t camera_frames = last_shown->frame_counter - first_shown->frame_counter;

    // Each camera frame passes the pipeline once: a failure does not make the same picture
    // come round again at once (which would pass it hundreds of times a second). The bound
    // leaves room for the window lagging the pipeline by a few frames on a busy machine.
    EXPECT_LE(captured, 2 * camera_frames + 5);
    // Nearly every capture should end in a failed send; the slack of 3 covers frames still in
    // flight when the counters are read.
    EXPECT_GE(counters.failed_sends - first_failed, captured - 3);
    EXPECT_EQ(counters.sent, 0u);
}

// The view is started before any rectangle is set, so frames are captured but must not be drawn
// anywhere.
TEST(actor_pipeline, local_view_draws_nothing_until_its_rectangle_is_set_then_draws_there) {
    test_window window(200, 160, background);
    actor subject(1);
    subject.reset_device_index(test_camera_index());
    const frame_counters& counters = sending_counters();
    ASSERT_TRUE(subject.start_view());
    const std::uint64_t captured = counters.captured;
    // Three more captures prove the pipeline runs, so drawn staying at zero means drawing was
    // skipped, not that no frame arrived.
    ASSERT_TRUE(wait_until([&] { return counters.captured >= captured + 3; }));
    EXPECT_EQ(counters.drawn, 0u);
    for (std::uint32_t pixel : window.read(0, 0, 200, 160)) ASSERT_EQ(pixel, background);

    subject.reset_view_position(window.reference(), 10, 20, 160, 120);
    EXPECT_TRUE(shows_new_frames(window, 10, 20, 160, 120, 3));
    // The rectangle covers x 10 to 169 and y 20 to 139, so each checked pixel lies one step
    // outside it: (9,20) left, (10,19) above, (169,140) below, (170,139) right, (170,140) past the
    // far corner.
    EXPECT_EQ(window.pixel(9, 20), background);
    EXPECT_EQ(window.pixel(10, 19), background);
    EXPECT_EQ(window.pixel(170, 140), background);
    EXPECT_EQ(window.pixel(169, 140), background);
    EXPECT_EQ(window.pixel(170, 139), background);
}

TEST(actor_pipeline, view_off_leaves_the_last_picture_and_draws_no_more) {
    test_window window(320, 240);
    actor subject(1);
    subject.reset_device_index(test_camera_index());
    subject.reset_view_position(window.reference(), 0, 0, 320, 240);
    ASSERT_TRUE(subject.start_send());
    ASSERT_TRUE(subject.start_view());
    ASSERT_TRUE(shows_new_frames(window, 0, 0, 320, 240, 2));
    subject.stop_view();
    // A frame under way may still draw; once the next one has begun, none does.
    const frame_counters& counters = sending_counters();
    const std::uint64_t stopped_at = counters.captured;
    ASSERT_TRUE(wait_until([&] { return counters.captured >= stopped_at + 1; }));
    // Snapshot taken once a new capture has begun; three further captures must leave drawn
    // unchanged.
    const std::uint64_t drawn = counters.drawn, captured = counters.captured;
    ASSERT_TRUE(wait_until([&] { return counters.captured >= captured + 3; }));
    EXPECT_EQ(counters.drawn, drawn);
    // With the view off, a forced redraw still finds a stamped picture in the window, so the last
    // picture is kept.
    subject.force_redraw();
    EXPECT_TRUE(shown_stamp(window, 0, 0, 320, 240).has_value());
}

TEST(actor_destination, port_argument_is_ignored_the_port_is_always_3001) {
    use_x_server();
    const std::vector<const char*> ports = {"9000", "1234", "", nullptr, "3001"};
    actor subject(1);
    subject.reset_device_index(test_camera_index());
    ASSERT_TRUE(subject.start_send());
    // Each round uses a new address with a catcher bound to port 3001, so datagrams arriving there
    // come from this round's destination, whatever port string, empty or null, was passed.
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::string address = test_address(static_cast<int>(i) + 1);
        SCOPED_TRACE(address + " with port argument " + (ports[i] ? ports[i] : "null"));
        udp_catcher relay(address);
        subject.reset_send_destination(address.c_str(), ports[i]);
        EXPECT_TRUE(wait_until([&] { return relay.count() >= 3; }));
    }
}

TEST(actor_destination, bad_hosts_are_refused_and_the_destination_stays) {
    use_x_server();
    actor subject(1);
    udp_catcher relay(test_address());
    subject.reset_device_index(test_camera_index());
    // A good destination is set first, so datagrams still reaching the catcher after the two
    // refused calls show it was kept.
    subject.reset_send_destination(test_address().c_str(), nullptr);
    EXPECT_THROW(subject.reset_send_destination(nullptr, "3001"), std::invalid_argument);
    EXPECT_THROW(subject.reset_send_destination("no-such-host.invalid", "3001"),
                 boost::system::system_error);
    ASSERT_TRUE(subject.start_send());
    EXPECT_TRUE(wait_until([&] { return relay.count() >= 3; }));
}

}  // namespace
}  // namespace livecam::test
