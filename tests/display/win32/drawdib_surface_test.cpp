/*
 * Tests the Windows drawdib surface on its own and through the renderer. A picture of any width
 * must appear upright and unscaled at its offset, leaving the pixels around it black. The renderer
 * must keep one window device context while the window stays the same, and hand it back when the
 * window changes, is cleared, or the renderer closes. ReleaseDC returning 0 for a context already
 * handed back serves as the proof.
 */
#include "display/win32/drawdib_surface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "display/renderer.h"
#include "display/test_pictures.h"
#include "support/deadline.h"
#include "support/test_window.h"

namespace livecam::win32 {
namespace {

struct picture_size {
    int width;
    int height;
};

// Widths whose rows need no padding as a DIB, and widths whose 3-byte pixels end 1, 2 or 3
// bytes short of a 4-byte boundary.
class drawdib_surface_test : public ::testing::TestWithParam<picture_size> {};

TEST_P(drawdib_surface_test, shows_any_width_upright_and_unscaled) {
    const picture_size size = GetParam();
    test::test_window window(700, 500, 0x000000);
    drawdib_surface surface;
    surface.use_window(window.reference());
    surface.resize(size.width, size.height);

    const auto picture = test::numbered_picture(size.width, size.height);
    // Drawn at x 3 and y 5; the checks below look just outside each edge of that rectangle.
    surface.draw(picture.data(), 3, 5);
    std::vector<std::uint32_t> upright;
    for (int row = size.height - 1; row >= 0; --row)
        for (int column = 0; column < size.width; ++column)
            upright.push_back(test::colour_at(picture, size.width, column, row));
    EXPECT_TRUE(
        test::wait_until([&] { return window.read(3, 5, size.width, size.height) == upright; }));
    // The window was filled black, so 0 means the surface wrote nothing there.
    EXPECT_EQ(window.pixel(2, 5), 0u);
    EXPECT_EQ(window.pixel(3, 4), 0u);
    // The column just past the right edge, on the picture's last row.
    EXPECT_EQ(window.pixel(3 + size.width, 5 + size.height - 1), 0u);
    EXPECT_EQ(window.pixel(3, 5 + size.height), 0u);
}

// Rows of 320 pixels need no padding; rows of 318, 161 and 319 pixels end 2, 1 and 3 bytes short
// of a 4-byte boundary, and 1 x 1 ends 1 short.
INSTANTIATE_TEST_SUITE_P(sizes, drawdib_surface_test,
                         ::testing::Values(picture_size{320, 240}, picture_size{318, 239},
                                           picture_size{161, 119}, picture_size{319, 7},
                                           picture_size{1, 1}),
                         [](const auto& naming) {
                             return std::to_string(naming.param.width) + "x" +
                                    std::to_string(naming.param.height);
                         });

HDC context_of(const renderer& target) {
    // The renderer keeps the context as an integer, so it is cast back to an HDC.
    return reinterpret_cast<HDC>(target.surface->drawing_context());
}

HWND handle_of(const test::test_window& window) {
    // The window reference is the window handle held as an integer.
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window.reference()));
}

// ReleaseDC hands back a context that is still held and refuses one already handed back,
// so a refusal shows that the renderer has let go of it.
TEST(drawdib_surface, holds_one_device_context_at_a_time_and_hands_each_back) {
    test::test_window first(100, 100);
    test::test_window second(100, 100);
    renderer* target = open_renderer();
    reset_renderer(*target, first.reference(), 0, 0, 50, 50);
    const HDC first_context = context_of(*target);
    ASSERT_NE(first_context, nullptr);
    // A new rectangle in the same window must keep the same context.
    reset_renderer(*target, first.reference(), 10, 10, 60, 40);
    EXPECT_EQ(context_of(*target), first_context);

    reset_renderer(*target, second.reference(), 0, 0, 50, 50);
    const HDC second_context = context_of(*target);
    EXPECT_NE(second_context, nullptr);
    // Window 0 means no window, so the context is handed back and none is held.
    reset_renderer(*target, 0, 0, 0, 50, 50);
    EXPECT_EQ(context_of(*target), nullptr);
    // ReleaseDC refusing both contexts shows that the renderer had already released each one.
    EXPECT_EQ(ReleaseDC(handle_of(first), first_context), 0);
    EXPECT_EQ(ReleaseDC(handle_of(second), second_context), 0);

    reset_renderer(*target, second.reference(), 0, 0, 50, 50);
    const HDC last_context = context_of(*target);
    ASSERT_NE(last_context, nullptr);
    close_renderer(target);
    // Closing the renderer must hand back the context it still held.
    EXPECT_EQ(ReleaseDC(handle_of(second), last_context), 0);
}

}  // namespace
}  // namespace livecam::win32
