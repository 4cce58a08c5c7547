// Viewers on many host threads given their windows at the same moment: each opens its own
// connection to the X server then, and opening connections at once must be safe (the X
// authority lookup under libxcb keeps its file name in a static buffer).

#include <gtest/gtest.h>

#include <barrier>
#include <memory>
#include <string>
#include <vector>

#include "churn/churn_support.h"
#include "livecam/viewer.h"
#include "support/x_server.h"

namespace livecam::test {
namespace {

using namespace std::chrono_literals;

TEST(connection_churn, viewers_get_their_windows_on_six_threads_at_once) {
    constexpr int threads = 6;
    constexpr int rounds = 4;
    watchdog guard("connection_churn", 60s);
    use_x_server();
    test_window screen(480, 360);
    std::barrier all_ready(threads);
    {
        churn callers(guard);
        for (int thread = 0; thread < threads; ++thread) {
            callers.add_thread("viewer with a window", [&, thread](const auto& note) {
                for (int round = 0; round < rounds; ++round) {
                    note("viewer::viewer");
                    viewer placed(300 + thread * rounds + round);
                    note("waiting for the others");
                    all_ready.arrive_and_wait();
                    note("viewer::reset_view_positon");
                    placed.reset_view_positon(screen.reference(), thread * 40, 0, 40, 30);
                    note("viewer::force_redraw");
                    placed.force_redraw();
                    note("viewer::~viewer");
                }
            });
        }
        EXPECT_EQ(callers.finish(), std::vector<std::string>{});
    }
    guard.stage("tearing down");
}

}  // namespace
}  // namespace livecam::test
