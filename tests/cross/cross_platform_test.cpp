// End to end across platforms, through the Linux relay: the Windows build's host program,
// run under Wine, as the actor for a Linux viewer and as the viewer of a Linux actor. Each
// side is checked by the test stamps it shows in a real window.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>

#include "capture/test_stamp.h"
#include "livecam/actor.h"
#include "livecam/devices.h"
#include "livecam/viewer.h"
#include "stamp_progress.h"
#include "support/deadline.h"
#include "support/relay_process.h"
#include "support/x_server.h"
#include "windows_program.h"

namespace livecam::test {
namespace {

// Wine starts slowly on a busy machine (the first start in a new prefix takes a while), so
// the limits are generous; the tests end as soon as the stamps are seen.
constexpr int wine_limit_ms = 240'000;

constexpr const char* no_windows_build =
    "no Windows build with bin/livecam-cross-host.exe, bin/livecam.dll and wine-run at "
    "LIVECAM_WINDOWS_BUILD_DIR=\"" LIVECAM_WINDOWS_BUILD_DIR "\"";

int test_camera_index() {
    constexpr const char* name = "livecam test camera";
    setenv("LIVECAM_TEST_CAMERA", name, 1);
    for (unsigned int index = 0; const char* listed = get_device_name_by_index(index); ++index)
        if (std::string(listed) == name) return static_cast<int>(index);
    throw std::runtime_error("the test camera is not listed");
}

TEST(cross_platform, windows_actor_reaches_a_linux_viewer) {
    const auto windows = windows_build_directory();
    if (!windows) GTEST_SKIP() << no_windows_build;
    constexpr const char* relay_address = "127.0.23.1";
    test_window window(320, 240);
    relay_process relay(relay_address, {"--stats", "0"});
    viewer showing(232);
    showing.reset_receive_destation(relay_address, "");
    showing.reset_actor_id(231);
    showing.reset_view_positon(window.reference(), 0, 0, 320, 240);
    showing.start_view();

    windows_program sending(*windows, {"actor", relay_address, "231", "12"});
    stamp_progress progress;
    const bool advanced = wait_until(
        [&] {
            const auto pixels = window.read(0, 0, 320, 240);
            if (const auto stamp = read_test_stamp(pixels.data(), 320, 240))
                progress.see(stamp->frame_counter);
            return progress.advancing() >= wanted_advancing_stamps;
        },
        std::chrono::milliseconds(wine_limit_ms), 50ms);
    EXPECT_TRUE(advanced) << progress.advancing() << " advancing stamps; the actor said:\n"
                          << sending.output();
    EXPECT_EQ(sending.wait_exit(wine_limit_ms), 0) << sending.output();
}

TEST(cross_platform, linux_actor_reaches_a_windows_viewer) {
    const auto windows = windows_build_directory();
    if (!windows) GTEST_SKIP() << no_windows_build;
    constexpr const char* relay_address = "127.0.23.2";
    use_x_server();  // Wine opens the viewer's window on it
    relay_process relay(relay_address, {"--stats", "0"});
    actor sending(233);
    sending.reset_device_index(test_camera_index());
    sending.reset_send_destination(relay_address, "");
    ASSERT_TRUE(sending.start_send());

    windows_program showing(*windows, {"viewer", relay_address, "233", "234", "120"});
    EXPECT_EQ(showing.wait_exit(wine_limit_ms), 0) << showing.output();
    // Check the program's own account of what its window showed.
    std::istringstream lines(showing.output());
    stamp_progress progress;
    for (std::string line; std::getline(lines, line);) {
        unsigned int counter = 0;
        if (std::sscanf(line.c_str(), "stamp %u", &counter) == 1) progress.see(counter);
    }
    EXPECT_GE(progress.advancing(), wanted_advancing_stamps) << showing.output();
}

}  // namespace
}  // namespace livecam::test
