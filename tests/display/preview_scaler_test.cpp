/*
 * Tests the preview scaler on numbered pictures, whose pixel values name the source pixel they
 * came from, so every output pixel can be traced back. reset_scaler sets the source size, the view
 * size and optionally the bytes per pixel. scale_frame then returns the scaled picture, or null
 * when there is no usable size. free_scaler releases a heap record. The tests cover enlarging,
 * shrinking, uneven ratios, four-byte pixels, calls before any reset, empty and tiny sizes, a
 * repeated reset, and freeing.
 */
#include "display/preview_scaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "display/guard_page.h"
#include "display/test_pictures.h"

namespace livecam {
namespace {

using test::column_of;
using test::memory_row_of;

struct scaled_size {
    int width;
    int height;
};

class preview_scaler_sizes : public ::testing::TestWithParam<scaled_size> {};

// Every pixel of the result is one source pixel, taken from where point sampling puts it
// (within one pixel of the exact position), and the first row stays first.
TEST_P(preview_scaler_sizes, copies_source_pixels_without_blending) {
    const scaled_size size = GetParam();
    const auto source = test::numbered_picture(320, 240);
    preview_scaler scaler;
    reset_scaler(scaler, 320, 240, size.width, size.height);
    const unsigned char* scaled = scale_frame(scaler, source.data());
    ASSERT_NE(scaled, nullptr);

    // The result is BGR24 like the source: width times height times 3 bytes.
    const std::vector<unsigned char> result(
        scaled, scaled + static_cast<std::size_t>(size.width) * size.height * 3);
    for (int y = 0; y < size.height; ++y)
        for (int x = 0; x < size.width; ++x) {
            const std::uint32_t pixel = test::colour_at(result, size.width, x, y);
            // This is the centre of the output pixel in source columns. For a 640-wide view and x
            // = 3 it is 3.5 * 320 / 640 = 1.75, so source columns 1 and 2 pass and column 0 fails,
            // being 1.25 away.
            const double exact_column = (x + 0.5) * 320 / size.width;
            const double exact_row = (y + 0.5) * 240 / size.height;
            ASSERT_LE(std::abs(column_of(pixel) + 0.5 - exact_column), 1.0) << x << "," << y;
            // Memory rows are compared directly, with no flip, so the scaler must keep the first
            // memory row first.
            ASSERT_LE(std::abs(memory_row_of(pixel) + 0.5 - exact_row), 1.0) << x << "," << y;
        }
}

TEST_P(preview_scaler_sizes, reads_nothing_past_the_source_picture) {
    const scaled_size size = GetParam();
    const auto source = test::numbered_picture(320, 240);
    // Any read by the scaler beyond the last source byte lands in the guard page and ends the
    // process.
    const test::picture_before_guard_page guarded(source);
    preview_scaler scaler;
    reset_scaler(scaler, 320, 240, size.width, size.height);
    const unsigned char* scaled = scale_frame(scaler, guarded.data());
    ASSERT_NE(scaled, nullptr);
    const std::size_t bytes = static_cast<std::size_t>(size.width) * size.height * 3;
    // The output is copied out because the next scale_frame may write into the same buffer.
    const std::vector<unsigned char> from_guarded(scaled, scaled + bytes);
    scaled = scale_frame(scaler, source.data());
    // Equal output shows that the guarded copy was read just like the ordinary one.
    EXPECT_EQ(from_guarded, std::vector<unsigned char>(scaled, scaled + bytes));
}

// These sizes cover doubling, halving, and ratios that are not whole numbers, so rounding at the
// last column and row is exercised.
INSTANTIATE_TEST_SUITE_P(view_sizes, preview_scaler_sizes,
                         ::testing::Values(scaled_size{640, 480}, scaled_size{160, 120},
                                           scaled_size{321, 97}),
                         [](const auto& naming) {
                             // Gives parameter names such as 640x480, which stay valid test-name
                             // characters.
                             return std::to_string(naming.param.width) + "x" +
                                    std::to_string(naming.param.height);
                         });

// Four-byte pixels (the renderer's own on X11: blue, green, red, alpha 0xFF) are carried over
// whole, the alpha byte too.
TEST(preview_scaler, carries_four_byte_pixels_over_whole) {
    constexpr int width = 320;
    constexpr int height = 240;
    std::vector<std::uint32_t> source(width * height);
    for (std::size_t pixel = 0; pixel < source.size(); ++pixel)
        source[pixel] = (static_cast<std::uint32_t>(pixel) * 2654435761u) | 0xFF000000u;
    for (const scaled_size size : {scaled_size{640, 480}, scaled_size{321, 97}}) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        preview_scaler scaler;
        // The last argument asks for four-byte pixels in place of the default three.
        ASSERT_TRUE(reset_scaler(scaler, width, height, size.width, size.height, 4));
        const auto* scaled = reinterpret_cast<const std::uint32_t*>(
            scale_frame(scaler, reinterpret_cast<const unsigned char*>(source.data())));
        ASSERT_NE(scaled, nullptr);
        for (int y = 0; y < size.height; ++y)
            for (int x = 0; x < size.width; ++x) {
                // Truncation gives the sampled source pixel. For width 321 and x = 320 it is 320.5
                // * 320 / 321 = 319.5, so column 319. The 3 x 3 search, clamped at the edges,
                // allows one pixel of error.
                const int column = static_cast<int>((x + 0.5) * width / size.width);
                const int row = static_cast<int>((y + 0.5) * height / size.height);
                bool found = false;
                for (int near_row = std::max(row - 1, 0); near_row <= std::min(row + 1, height - 1);
                     ++near_row)
                    for (int near_column = std::max(column - 1, 0);
                         near_column <= std::min(column + 1, width - 1); ++near_column)
                        found = found || scaled[y * size.width + x] ==
                                             source[near_row * width + near_column];
                ASSERT_TRUE(found) << x << "," << y;
            }
    }
}

TEST(preview_scaler, gives_no_picture_before_a_reset) {
    const auto source = test::numbered_picture(4, 4);
    preview_scaler scaler;
    EXPECT_EQ(scale_frame(scaler, source.data()), nullptr);
}

// Empty sizes give no picture; tiny ones a whole picture, never a crash or a write outside
// the buffer.
TEST(preview_scaler, survives_empty_and_tiny_sizes) {
    const auto source = test::numbered_picture(320, 240);
    // These cover zero sizes, one zero side, a negative width, and sides of one to three pixels.
    const scaled_size sizes[] = {{0, 0}, {0, 240}, {-5, 10}, {1, 1}, {2, 1}, {1, 3}, {3, 2}};
    for (const scaled_size size : sizes) {
        SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height));
        preview_scaler scaler;
        const bool empty = size.width <= 0 || size.height <= 0;
        // The reset itself succeeds even for an empty size; only scale_frame reports the emptiness
        // by returning null.
        EXPECT_TRUE(reset_scaler(scaler, 320, 240, size.width, size.height));
        EXPECT_EQ(scale_frame(scaler, source.data()) == nullptr, empty);
        // Source and view are swapped here, so a tiny source is enlarged to 320 x 240. It reads
        // from the larger buffer, which covers whatever the tiny size needs.
        EXPECT_TRUE(reset_scaler(scaler, size.width, size.height, 320, 240));
        EXPECT_EQ(scale_frame(scaler, source.data()) == nullptr, empty);
    }
}

TEST(preview_scaler, a_second_reset_replaces_the_first) {
    const auto source = test::numbered_picture(320, 240);
    // Allocated with new because free_scaler takes the record and releases it.
    auto* scaler = new preview_scaler{};
    reset_scaler(*scaler, 320, 240, 640, 480);
    reset_scaler(*scaler, 320, 240, 2, 2);
    const unsigned char* scaled = scale_frame(*scaler, source.data());
    ASSERT_NE(scaled, nullptr);
    const std::vector<unsigned char> result(scaled, scaled + 2 * 2 * 3);
    // In a 2 x 2 view, x = 0 samples column 0.5 * 320 / 2 = 80 and x = 1 samples 240. A result
    // still scaled for 640 x 480 would fail these bounds.
    EXPECT_LT(column_of(test::colour_at(result, 2, 0, 0)), 160);
    EXPECT_GE(column_of(test::colour_at(result, 2, 1, 1)), 160);
    EXPECT_GE(memory_row_of(test::colour_at(result, 2, 1, 1)), 120);
    free_scaler(scaler);
}

TEST(preview_scaler, frees_a_record_never_reset_and_accepts_null) {
    // A record with no buffers yet, and a null pointer, must both be freed without a crash.
    free_scaler(new preview_scaler{});
    free_scaler(nullptr);
}

}  // namespace
}  // namespace livecam
