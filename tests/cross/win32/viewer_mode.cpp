/*
 * Runs the host program's viewer mode. It opens a 320 x 240 host_window and has a viewer for the
 * given actor on the relay draw into the whole client area. It then loops: pump messages, read the
 * window back, and print each stamp that differs from the reading before. The loop ends once
 * enough advancing stamps appear or the time runs out. The Linux test parses the printed "stamp N"
 * lines and does its own counting.
 */
#include <chrono>
#include <cstdio>

#include "capture/test_stamp.h"
#include "host_modes.h"
#include "host_window.h"
#include "livecam/viewer.h"
#include "stamp_progress.h"

namespace livecam::test {
namespace {

constexpr int view_width = 320;
constexpr int view_height = 240;

}  // namespace

int run_viewer(const char* relay_host, int actor_id, int viewer_id, int seconds) {
    // The window outlives the viewer that draws into it.
    host_window window(view_width, view_height);
    viewer showing(viewer_id);
    showing.reset_receive_destation(relay_host, "");
    showing.reset_actor_id(actor_id);
    // The view fills the window exactly, so read_test_stamp sees the whole picture at the size it
    // expects.
    showing.reset_view_positon(window.reference(), 0, 0, view_width, view_height);
    showing.start_view();

    stamp_progress progress;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (progress.advancing() < wanted_advancing_stamps &&
           std::chrono::steady_clock::now() < deadline) {
        // The 20 ms wait keeps the loop from spinning and lets the window handle its messages
        // between reads.
        window.pump_messages(std::chrono::milliseconds(20));
        const auto stamp = read_test_stamp(window.read().data(), view_width, view_height);
        // A picture that stays on screen prints only once. Repeats of older stamps still print
        // whenever they differ from the reading just before.
        if (stamp && progress.see(stamp->frame_counter)) {
            std::printf("stamp %u\n", static_cast<unsigned>(stamp->frame_counter));
            std::fflush(stdout);
        }
    }
    // The viewer stops while the window it draws into still exists.
    showing.stop_view();
    if (progress.advancing() >= wanted_advancing_stamps) return 0;
    std::fprintf(stderr, "%d advancing stamps within %d s, wanted %d\n", progress.advancing(),
                 seconds, wanted_advancing_stamps);
    return 1;
}

}  // namespace livecam::test
