#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

#include "display/renderer.h"
#include "display/test_pictures.h"
#include "support/deadline.h"
#include "support/test_window.h"

namespace livecam {
namespace {

// As the endpoints use it: pictures drawn on a delivering thread while a host thread
// moves and resizes the view and asks for redraws, every call under the owner's mutex.
TEST(renderer_threads, draws_and_resets_from_two_threads_under_the_owners_mutex) {
    test::test_window window(300, 200, 0x000000);
    const auto small = test::numbered_picture(160, 120);
    const auto large = test::numbered_picture(200, 150);
    renderer* target = open_renderer();
    std::mutex lock;
    reset_renderer(*target, window.reference(), 0, 0, 160, 120);

    std::thread delivering([&] {
        for (int i = 0; i < 200; ++i) {
            std::lock_guard<std::mutex> guard(lock);
            draw_frame(*target, target->width == 160 ? small.data() : large.data());
        }
    });
    for (int i = 0; i < 40; ++i) {
        std::lock_guard<std::mutex> guard(lock);
        if (i % 2 == 0)
            reset_renderer(*target, window.reference(), 10, 10, 200, 150);
        else
            reset_renderer(*target, window.reference(), 0, 0, 160, 120);
        redraw(*target);
    }
    delivering.join();

    draw_frame(*target, small.data());
    std::vector<std::uint32_t> upright;
    for (int row = 119; row >= 0; --row)
        for (int column = 0; column < 160; ++column)
            upright.push_back(test::colour_at(small, 160, column, row));
    EXPECT_TRUE(test::wait_until([&] { return window.read(0, 0, 160, 120) == upright; }));
    close_renderer(target);
}

}  // namespace
}  // namespace livecam
