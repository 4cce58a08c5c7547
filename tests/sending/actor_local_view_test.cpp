// The local view at the edges of its sizes: a view that cannot be set up, and views only a
// few pixels wide.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "display/renderer.h"
#include "livecam/actor.h"
#include "sending/frame_counters.h"
#include "sending_support.h"
#include "support/deadline.h"
#include "support/x_server.h"

namespace livecam::test {
namespace {

constexpr std::uint32_t background = 0x123456;

struct unusable_size {
    std::string name;
    int width, height;
};

void PrintTo(const unusable_size& size, std::ostream* out) {
    *out << size.name;
}

class actor_unusable_view : public ::testing::TestWithParam<unusable_size> {};

// The host hears of it; the capture thread goes on drawing into the previous rectangle.
TEST_P(actor_unusable_view, is_refused_and_the_previous_view_keeps_drawing) {
    const unusable_size size = GetParam();
    test_window window(200, 160, background);
    actor subject(1);
    subject.reset_device_index(test_camera_index());
    subject.reset_view_position(window.reference(), 10, 20, 160, 120);
    ASSERT_TRUE(subject.start_view());
    ASSERT_TRUE(shows_new_frames(window, 10, 20, 160, 120, 2));

    EXPECT_THROW(subject.reset_view_position(window.reference(), 0, 0, size.width, size.height),
                 std::invalid_argument);
    EXPECT_TRUE(shows_new_frames(window, 10, 20, 160, 120, 3));
    EXPECT_EQ(window.pixel(9, 20), background);
    EXPECT_EQ(window.pixel(170, 140), background);
}

INSTANTIATE_TEST_SUITE_P(sizes, actor_unusable_view,
                         ::testing::Values(unusable_size{"huge", 100000, 100000},
                                           unusable_size{"wider_than_a_window", 32768, 10},
                                           unusable_size{"taller_than_a_window", 10, 32768}),
                         [](const auto& instance) { return instance.param.name; });

// Whether the rectangle shows the logo exactly as load_logo stretches it to that size.
bool shows_logo(const test_window& window, int x, int y, int width, int height) {
    std::vector<unsigned char> logo(static_cast<std::size_t>(width) * height * 3);
    load_logo(width, height, logo.data());
    const auto pixels = window.read(x, y, width, height);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            // The logo's rows are bottom-up, the window's top-down.
            const unsigned char* wanted =
                &logo[(static_cast<std::size_t>(height - 1 - row) * width + column) * 3];
            const std::uint32_t pixel = pixels[static_cast<std::size_t>(row) * width + column];
            if (blue_of(pixel) != wanted[0] || green_of(pixel) != wanted[1] ||
                red_of(pixel) != wanted[2])
                return false;
        }
    return true;
}

// Whether a rectangle 240 pixels high shows columns of the test camera's picture unscaled in
// height: below the stamp and above the white square, the green of the camera's pattern
// rises by 2 from one row to the next.
bool shows_camera_columns(const test_window& window, int x, int y, int width) {
    const auto pixels = window.read(x, y, width, 240);
    for (int column = 0; column < width; ++column)
        for (int row = 64; row < 99; ++row) {
            const int above = green_of(pixels[static_cast<std::size_t>(row) * width + column]);
            const int below = green_of(pixels[static_cast<std::size_t>(row + 1) * width + column]);
            if ((below - above + 256) % 256 != 2) return false;
        }
    return true;
}

class actor_narrow_view : public ::testing::TestWithParam<int> {};

// The logo until the first frame, then the camera's picture: never a picture left black.
TEST_P(actor_narrow_view, shows_the_logo_then_the_camera_picture) {
    ASSERT_EQ(chdir(LIVECAM_SOURCE_DIR), 0);  // where skin/logo.bmp is
    const int width = GetParam();
    test_window window(40, 260, background);
    actor subject(1);
    subject.reset_device_index(test_camera_index());
    subject.reset_view_position(window.reference(), 10, 10, width, 240);
    subject.force_redraw();
    EXPECT_TRUE(wait_until([&] { return shows_logo(window, 10, 10, width, 240); }));

    const frame_counters& counters = sending_counters();
    ASSERT_TRUE(subject.start_view());
    ASSERT_TRUE(wait_until([&] { return counters.drawn >= 2; }));
    EXPECT_TRUE(wait_until([&] { return shows_camera_columns(window, 10, 10, width); }));
    EXPECT_EQ(window.pixel(9, 10), background);
    EXPECT_EQ(window.pixel(10 + width, 10), background);
}

INSTANTIATE_TEST_SUITE_P(widths, actor_narrow_view, ::testing::Values(1, 2, 3, 4),
                         [](const auto& instance) { return std::to_string(instance.param); });

}  // namespace
}  // namespace livecam::test
