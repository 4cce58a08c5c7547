// Host threads calling every exported operation of one actor at once, in random order, while
// the test camera's pictures flow through the real relay to a viewer: no sanitizer report,
// no deadlock, no crash, and afterwards the actor still captures, draws and sends.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "churn/churn_support.h"
#include "livecam/actor.h"
#include "livecam/devices.h"
#include "livecam/viewer.h"
#include "support/relay_process.h"
#include "support/x_server.h"

namespace livecam::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* relay_address = "127.0.12.1";
constexpr const char* silent_address = "127.0.12.2";  // nothing listens there
constexpr int actor_id = 21;
constexpr int remote_x = 640;  // beyond every local view

// A view rectangle: mostly one that fits the window, now and then an empty or a negative one.
struct rectangle {
    int x, y, width, height;
};

rectangle random_rectangle(std::mt19937& random) {
    std::uniform_int_distribution<int> place(0, 160);
    std::uniform_int_distribution<int> extent(-16, 320);
    return {place(random), place(random), extent(random), extent(random) * 3 / 4};
}

std::vector<churn_operation> actor_operations(actor& sending, int camera,
                                              const std::vector<const test_window*>& windows) {
    auto pick_window = [windows](std::mt19937& random) {
        return windows[std::uniform_int_distribution<std::size_t>(0, windows.size() - 1)(random)]
            ->reference();
    };
    return {
        {"start_view", [&](std::mt19937&) { sending.start_view(); }},
        {"stop_view", [&](std::mt19937&) { sending.stop_view(); }},
        {"start_send", [&](std::mt19937&) { sending.start_send(); }},
        {"stop_send", [&](std::mt19937&) { sending.stop_send(); }},
        {"reset_device_index",
         [&sending, camera](std::mt19937& random) {
             // The test camera mostly; now and then an index that names no device.
             const int index =
                 std::uniform_int_distribution<int>(0, 3)(random) == 0 ? camera + 1 : camera;
             sending.reset_device_index(index);
         }},
        {"reset_view_position",
         [&sending, pick_window](std::mt19937& random) {
             const rectangle view = random_rectangle(random);
             sending.reset_view_position(pick_window(random), view.x, view.y, view.width,
                                         view.height);
         }},
        {"reset_send_destination",
         [&](std::mt19937& random) {
             const bool to_relay = std::uniform_int_distribution<int>(0, 1)(random) == 0;
             sending.reset_send_destination(to_relay ? relay_address : silent_address, "3001");
         }},
        {"force_redraw", [&](std::mt19937&) { sending.force_redraw(); }},
        {"get_device_name_by_index",
         [camera](std::mt19937& random) {
             get_device_name_by_index(
                 static_cast<unsigned>(std::uniform_int_distribution<int>(0, camera + 1)(random)));
         }},
    };
}

TEST(actor_churn, every_operation_from_four_host_threads_while_frames_flow) {
    watchdog guard("actor_churn", 90s);
    use_x_server();
    const int camera = test_camera_index();
    relay_process relay(relay_address, {"--stats", "0"});
    // Test windows all open at the screen's corner: the one made last is on top and is the
    // one read back. The local views land left of remote_x, the viewer's picture right of it.
    test_window covered(480, 400);
    test_window screen(remote_x + 320, 400);

    viewer showing(22);
    showing.reset_receive_destation(relay_address, "");
    showing.reset_actor_id(actor_id);
    showing.reset_view_positon(screen.reference(), remote_x, 0, 320, 240);
    showing.start_view();

    guard.stage("churning");
    {
        actor sending(actor_id);
        sending.reset_device_index(camera);
        sending.reset_send_destination(relay_address, "3001");
        sending.reset_view_position(screen.reference(), 0, 0, 320, 240);
        ASSERT_TRUE(sending.start_send());

        churn callers(guard);
        for (int thread = 0; thread < 4; ++thread)
            callers.add_random_caller(actor_operations(sending, camera, {&covered, &screen}), 40);
        EXPECT_EQ(callers.finish(), std::vector<std::string>{});

        guard.stage("checking that the actor still works");
        EXPECT_TRUE(sending.reset_device_index(camera));
        sending.reset_send_destination(relay_address, "3001");
        sending.reset_view_position(screen.reference(), 0, 0, 320, 240);
        EXPECT_TRUE(sending.start_view());
        EXPECT_TRUE(sending.start_send());
        EXPECT_TRUE(shows_moving_pictures(screen, 0, 0, 320, 240)) << "local view";
        EXPECT_TRUE(shows_moving_pictures(screen, remote_x, 0, 320, 240)) << "remote view";
        guard.stage("destroying the actor while it sends and views");
    }
    guard.stage("tearing down");
}

}  // namespace
}  // namespace livecam::test
