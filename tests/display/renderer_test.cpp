#include "display/renderer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "display/test_pictures.h"
#include "display/window_surface.h"
#include "support/deadline.h"
#include "support/test_window.h"

namespace livecam {
namespace {

using test::test_window;

constexpr std::uint32_t black = 0x000000;
constexpr std::uint32_t white = 0xFFFFFF;

struct renderer_closer {
    void operator()(renderer* target) const { close_renderer(target); }
};
using renderer_ptr = std::unique_ptr<renderer, renderer_closer>;

// A renderer and a window to draw into, on the test process's own X server.
class renderer_test : public ::testing::Test {
protected:
    renderer_ptr target{open_renderer()};
};

// Runs the test inside a fresh empty directory, so that "skin/logo.bmp" is whatever the
// test puts there.
class scratch_directory {
public:
    scratch_directory() : previous_(std::filesystem::current_path()) {
        std::random_device random;
        do {
            path_ = std::filesystem::temp_directory_path() /
                    ("livecam-display-" + std::to_string(random()));
        } while (!std::filesystem::create_directory(path_));
        std::filesystem::current_path(path_);
    }
    ~scratch_directory() {
        std::filesystem::current_path(previous_);
        // Wine's GDI+ keeps a file it failed to decode open, so the directory may stay
        // behind in the temporary folder.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }

private:
    std::filesystem::path previous_;
    std::filesystem::path path_;
};

// The picture as it must appear on screen: rows top-down, 0x00RRGGBB.
std::vector<std::uint32_t> shown_upright(const std::vector<unsigned char>& picture, int width,
                                         int height) {
    std::vector<std::uint32_t> pixels;
    for (int row = height - 1; row >= 0; --row)
        for (int column = 0; column < width; ++column)
            pixels.push_back(test::colour_at(picture, width, column, row));
    return pixels;
}

bool shows(const test_window& window, int x, int y, int width, int height,
           const std::vector<std::uint32_t>& expected) {
    return test::wait_until([&] { return window.read(x, y, width, height) == expected; });
}

// Every pixel of the window outside the rectangle has the given colour.
bool untouched_outside(const test_window& window, int x, int y, int width, int height,
                       std::uint32_t colour) {
    const auto pixels = window.read(0, 0, window.width(), window.height());
    for (int row = 0; row < window.height(); ++row)
        for (int column = 0; column < window.width(); ++column) {
            const bool inside = column >= x && column < x + width && row >= y && row < y + height;
            if (!inside &&
                pixels[static_cast<std::size_t>(row) * window.width() + column] != colour)
                return false;
        }
    return true;
}

TEST_F(renderer_test, draws_the_picture_upright_at_its_place_and_nowhere_else) {
    test_window window(400, 300, black);
    const auto picture = test::numbered_picture(160, 120);
    reset_renderer(*target, window.reference(), 10, 20, 160, 120);
    draw_frame(*target, picture.data());
    EXPECT_TRUE(shows(window, 10, 20, 160, 120, shown_upright(picture, 160, 120)));
    EXPECT_TRUE(untouched_outside(window, 10, 20, 160, 120, black));
}

TEST_F(renderer_test, shows_the_logo_stretched_before_the_first_picture) {
    scratch_directory directory;
    std::filesystem::create_directory("skin");
    // Four colours in the quadrants of a 16 x 16 image, so that the smoothing of a stretch
    // (GDI+ blends across the image's edges) leaves the middle of each quadrant alone.
    std::vector<std::uint32_t> quadrants;
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column)
            quadrants.push_back(row < 8 ? (column < 8 ? 0xFF0000 : 0x00FF00)
                                        : (column < 8 ? 0x0000FF : 0xFFFF00));
    test::write_bmp("skin/logo.bmp", 16, 16, quadrants);
    test_window window(300, 200, black);
    reset_renderer(*target, window.reference(), 5, 5, 160, 120);
    redraw(*target);

    const auto near = [](std::uint32_t pixel, std::uint32_t colour) {
        return std::abs(test::red_of(pixel) - test::red_of(colour)) <= 8 &&
               std::abs(test::green_of(pixel) - test::green_of(colour)) <= 8 &&
               std::abs(test::blue_of(pixel) - test::blue_of(colour)) <= 8;
    };
    EXPECT_TRUE(test::wait_until([&] { return near(window.pixel(5 + 20, 5 + 15), 0xFF0000); }));
    EXPECT_TRUE(near(window.pixel(5 + 140, 5 + 15), 0x00FF00));
    EXPECT_TRUE(near(window.pixel(5 + 20, 5 + 105), 0x0000FF));
    EXPECT_TRUE(near(window.pixel(5 + 140, 5 + 105), 0xFFFF00));
    EXPECT_TRUE(untouched_outside(window, 5, 5, 160, 120, black));
}

// What "skin/logo.bmp" holds, or nothing for no file at all.
class unreadable_logo : public renderer_test,
                        public ::testing::WithParamInterface<std::optional<std::string>> {};

TEST_P(unreadable_logo, shows_white) {
    scratch_directory directory;
    if (GetParam()) {
        std::filesystem::create_directory("skin");
        std::ofstream("skin/logo.bmp", std::ios::binary) << *GetParam();
    }
    test_window window(200, 200, black);
    reset_renderer(*target, window.reference(), 0, 0, 120, 90);
    redraw(*target);
    EXPECT_TRUE(shows(window, 0, 0, 120, 90, std::vector<std::uint32_t>(120 * 90, white)));
}

INSTANTIATE_TEST_SUITE_P(files, unreadable_logo,
                         ::testing::Values(std::nullopt, std::string{},
                                           std::string("BM not really a bitmap")),
                         [](const auto& naming) {
                             if (!naming.param) return std::string("missing");
                             return naming.param->empty() ? std::string("empty")
                                                          : std::string("garbage");
                         });

TEST(logo, the_shipped_logo_decodes) {
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(LIVECAM_SOURCE_DIR);
    std::vector<unsigned char> picture(320 * 240 * 3);
    load_logo(320, 240, picture.data());
    std::filesystem::current_path(previous);
    EXPECT_FALSE(
        std::all_of(picture.begin(), picture.end(), [](unsigned char b) { return b == 0xFF; }));
}

// A run-length coded bitmap of a few bytes whose header claims 16000 x 16000 pixels: the
// missing data would not stop it from decoding, but no logo is that large, and reading it
// would take a gigabyte and seconds. It counts as unreadable.
TEST(logo, a_bitmap_claiming_a_huge_size_gives_white) {
    scratch_directory directory;
    std::filesystem::create_directory("skin");
    std::vector<unsigned char> file;
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file.push_back(static_cast<unsigned char>(value >> 8 * i));
    };
    const std::uint32_t data_offset = 14 + 40 + 4 * 4;
    const std::vector<unsigned char> runs{4, 1, 0, 0, 0, 1};  // four pixels, line end, end
    put('B' | 'M' << 8, 2);
    put(data_offset + static_cast<std::uint32_t>(runs.size()), 4);
    put(0, 4);
    put(data_offset, 4);
    for (const std::uint32_t field : {40u, 16000u, 16000u}) put(field, 4);
    put(1, 2);  // planes
    put(8, 2);  // bits a pixel
    put(1, 4);  // run-length coded, 8 bits
    put(static_cast<std::uint32_t>(runs.size()), 4);
    for (const std::uint32_t field : {0u, 0u, 4u, 0u}) put(field, 4);
    for (const std::uint32_t colour : {0x0000FFu, 0x00FF00u, 0xFF0000u, 0x000000u}) put(colour, 4);
    file.insert(file.end(), runs.begin(), runs.end());
    std::ofstream("skin/logo.bmp", std::ios::binary)
        .write(reinterpret_cast<const char*>(file.data()),
               static_cast<std::streamsize>(file.size()));

    std::vector<unsigned char> picture(40 * 30 * 3);
    load_logo(40, 30, picture.data());
    EXPECT_TRUE(
        std::all_of(picture.begin(), picture.end(), [](unsigned char b) { return b == 0xFF; }));
}

// Whether the window's top-left 320 x 240 shows a numbered 160 x 120 picture enlarged by point
// sampling: screen row y holds memory row 239 - y of the enlarged picture.
bool shows_enlarged_numbered_picture(const test_window& window) {
    return test::wait_until([&] {
        const auto pixels = window.read(0, 0, 320, 240);
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 320; ++x) {
                const std::uint32_t pixel = pixels[static_cast<std::size_t>(y) * 320 + x];
                if (std::abs(test::column_of(pixel) - x / 2) > 1 ||
                    std::abs(test::memory_row_of(pixel) - (239 - y) / 2) > 1)
                    return false;
            }
        return true;
    });
}

TEST_F(renderer_test, a_larger_rectangle_shows_the_last_picture_enlarged_by_point_sampling) {
    test_window window(400, 300, black);
    const auto picture = test::numbered_picture(160, 120);
    reset_renderer(*target, window.reference(), 0, 0, 160, 120);
    draw_frame(*target, picture.data());
    reset_renderer(*target, window.reference(), 0, 0, 320, 240);
    redraw(*target);
    EXPECT_TRUE(shows_enlarged_numbered_picture(window));
}

// A picture written where picture_target_of points (the X11 surface's own image, the
// renderer's picture on Windows) is drawn, drawn again by redraw, and carried over by a reset
// like a picture given to draw_frame.
TEST_F(renderer_test, a_picture_written_in_place_is_drawn_redrawn_and_carried_over) {
    test_window window(400, 300, black);
    const auto picture = test::numbered_picture(160, 120);
    reset_renderer(*target, window.reference(), 0, 0, 160, 120);
    const std::size_t row_bytes = 160 * static_cast<std::size_t>(surface_pixel_bytes());
    std::vector<unsigned char> pixels(row_bytes * 120);
    convert_to_surface_pixels(picture.data(), 160, 120, pixels.data());

    const picture_target place = picture_target_of(*target);
    ASSERT_NE(place.first_row, nullptr);
    for (int row = 0; row < 120; ++row) {
        const int source_row = place.top_down ? 119 - row : row;
        std::copy_n(pixels.data() + source_row * row_bytes, row_bytes,
                    place.first_row + row * place.row_bytes);
    }
    draw_written(*target, place);
    EXPECT_TRUE(shows(window, 0, 0, 160, 120, shown_upright(picture, 160, 120)));
    redraw(*target);
    EXPECT_TRUE(shows(window, 0, 0, 160, 120, shown_upright(picture, 160, 120)));

    reset_renderer(*target, window.reference(), 0, 0, 320, 240);
    redraw(*target);
    EXPECT_TRUE(shows_enlarged_numbered_picture(window));
}

TEST_F(renderer_test, a_destroyed_window_does_not_end_the_process) {
    const auto picture = test::numbered_picture(80, 60);
    auto doomed = std::make_unique<test_window>(100, 100);
    const std::int64_t gone = doomed->reference();
    reset_renderer(*target, gone, 0, 0, 80, 60);
    draw_frame(*target, picture.data());
    doomed->destroy();
    draw_frame(*target, picture.data());
    redraw(*target);
    reset_renderer(*target, gone, 5, 5, 40, 30);
    redraw(*target);

    test_window survivor(100, 100, black);
    reset_renderer(*target, survivor.reference(), 0, 0, 80, 60);
    draw_frame(*target, picture.data());
    EXPECT_TRUE(shows(survivor, 0, 0, 80, 60, shown_upright(picture, 80, 60)));
    // Back to the destroyed window, as a new one.
    reset_renderer(*target, gone, 0, 0, 80, 60);
    draw_frame(*target, picture.data());
}

TEST_F(renderer_test, draws_nothing_without_a_window) {
    const auto picture = test::numbered_picture(64, 48);
    draw_frame(*target, picture.data());
    redraw(*target);
    reset_renderer(*target, 0, 0, 0, 64, 48);
    draw_frame(*target, picture.data());
    redraw(*target);
    EXPECT_EQ(target->surface->drawing_context(), 0u);
}

// Rectangles of no size, or too small for the conversion library: white, never a crash.
TEST_F(renderer_test, survives_empty_and_tiny_rectangles) {
    test_window window(100, 100, black);
    const auto picture = test::numbered_picture(64, 48);
    reset_renderer(*target, window.reference(), 0, 0, 64, 48);
    draw_frame(*target, picture.data());
    reset_renderer(*target, window.reference(), 0, 0, 0, 0);
    redraw(*target);
    draw_frame(*target, picture.data());
    reset_renderer(*target, window.reference(), 0, 0, -3, 7);
    EXPECT_EQ(target->width, 0);
    redraw(*target);
    reset_renderer(*target, window.reference(), 2, 3, 1, 1);
    redraw(*target);
    EXPECT_TRUE(shows(window, 2, 3, 1, 1, {white}));
    reset_renderer(*target, window.reference(), 2, 3, 3, 2);
    redraw(*target);
    EXPECT_TRUE(shows(window, 2, 3, 3, 2, std::vector<std::uint32_t>(6, white)));
}

struct view_size {
    int width, height;
};

class renderer_limits : public renderer_test, public ::testing::WithParamInterface<view_size> {};

// No window shows more than 32767 pixels a side: a larger rectangle is refused, and the
// renderer keeps its rectangle and picture.
TEST_P(renderer_limits, refuses_a_rectangle_larger_than_a_window_and_keeps_its_picture) {
    test_window window(100, 100, black);
    const auto picture = test::numbered_picture(64, 48);
    reset_renderer(*target, window.reference(), 0, 0, 64, 48);
    draw_frame(*target, picture.data());
    EXPECT_THROW(
        reset_renderer(*target, window.reference(), 0, 0, GetParam().width, GetParam().height),
        std::invalid_argument);
    EXPECT_EQ(target->width, 64);
    EXPECT_EQ(target->height, 48);
    redraw(*target);
    EXPECT_TRUE(shows(window, 0, 0, 64, 48, shown_upright(picture, 64, 48)));
    // The largest rectangle a window shows is taken.
    reset_renderer(*target, window.reference(), 0, 0, largest_view_side, 1);
    EXPECT_EQ(target->width, largest_view_side);
}

INSTANTIATE_TEST_SUITE_P(sizes, renderer_limits,
                         ::testing::Values(view_size{32768, 1}, view_size{1, 32768},
                                           view_size{100000, 100000}),
                         [](const auto& naming) {
                             return std::to_string(naming.param.width) + "x" +
                                    std::to_string(naming.param.height);
                         });

TEST_F(renderer_test, skips_drawing_while_a_reset_is_under_way) {
    test_window window(100, 100, black);
    const auto first = test::numbered_picture(64, 48);
    auto second = first;
    std::reverse(second.begin(), second.end());
    reset_renderer(*target, window.reference(), 0, 0, 64, 48);
    draw_frame(*target, first.data());
    ASSERT_TRUE(shows(window, 0, 0, 64, 48, shown_upright(first, 64, 48)));

    ++target->reset_in_progress;
    draw_frame(*target, second.data());
    redraw(*target);
    --target->reset_in_progress;
    std::vector<unsigned char> held(first.size() / 3 * surface_pixel_bytes());
    convert_to_surface_pixels(first.data(), 64, 48, held.data());
    EXPECT_TRUE(std::equal(held.begin(), held.end(), target->picture.get()));
    EXPECT_EQ(window.read(0, 0, 64, 48), shown_upright(first, 64, 48));

    draw_frame(*target, second.data());
    EXPECT_TRUE(shows(window, 0, 0, 64, 48, shown_upright(second, 64, 48)));
}

}  // namespace
}  // namespace livecam
