#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

#include "coded_stream.h"
#include "support/synthetic_picture.h"

namespace livecam::test {
namespace {

// A coded stream of synthetic pictures and a decoder to feed it to, one frame at a time.
class decoder_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        encoder_ptr encoder = make_encoder(true);
        for (coded_picture& picture : encode_synthetic(*encoder, 30)) {
            if (picture.result > 0) frames_.push_back(std::move(picture.bytes));
        }
    }

    // Feeds frames until the decoder gives a picture; returns whether one came.
    bool decode_until_picture(unsigned char* output) {
        while (next_ < frames_.size()) {
            const std::vector<unsigned char>& frame = frames_[next_++];
            if (decode_frame(*decoder, frame.data(), static_cast<int>(frame.size()), output)) {
                return true;
            }
        }
        return false;
    }

    // Whether output shows the synthetic picture's flat patches where a view of this size
    // puts them (rows in memory order, so the scene's bottom comes first).
    static void expect_patches(const std::vector<unsigned char>& output, int width, int height) {
        for (const synthetic_patch& patch : synthetic_patches(width, height)) {
            const int margin_x = patch.width / 4;
            const int margin_y = patch.height / 4;
            const int row = height - (patch.y + patch.height) + margin_y;
            const mean_colour mean =
                region_mean(output, width, patch.x + margin_x, row, patch.width - 2 * margin_x,
                            patch.height - 2 * margin_y);
            EXPECT_NEAR(mean.blue, patch.blue, 16) << width << "x" << height;
            EXPECT_NEAR(mean.green, patch.green, 16) << width << "x" << height;
            EXPECT_NEAR(mean.red, patch.red, 16) << width << "x" << height;
        }
    }

    static constexpr unsigned char untouched = 0x5A;
    static inline std::vector<std::vector<unsigned char>> frames_;
    std::size_t next_ = 0;
    decoder_ptr decoder = make_decoder();
};

TEST_F(decoder_test, writes_nothing_while_the_view_size_is_zero) {
    std::vector<unsigned char> output(320 * 240 * 3, untouched);
    ASSERT_TRUE(decode_until_picture(output.data()));
    ASSERT_TRUE(decode_until_picture(output.data()));
    EXPECT_TRUE(std::all_of(output.begin(), output.end(),
                            [](unsigned char byte) { return byte == untouched; }));

    // Once there is a view size, the next picture is converted into it.
    resize_decoder_output(*decoder, 320, 240);
    ASSERT_TRUE(decode_until_picture(output.data()));
    expect_patches(output, 320, 240);
}

// Views set before the first picture: the first decoded picture is converted to that size.
class decoder_view_size_test : public decoder_test,
                               public ::testing::WithParamInterface<std::pair<int, int>> {};

TEST_P(decoder_view_size_test, scales_to_the_view_set_before_the_first_picture) {
    const auto [width, height] = GetParam();
    resize_decoder_output(*decoder, width, height);
    std::vector<unsigned char> output(static_cast<std::size_t>(width) * height * 3, untouched);
    ASSERT_TRUE(decode_until_picture(output.data()));
    expect_patches(output, width, height);
}

INSTANTIATE_TEST_SUITE_P(views, decoder_view_size_test,
                         ::testing::Values(std::pair{640, 480}, std::pair{160, 120},
                                           std::pair{320, 240}),
                         [](const auto& param_info) {
                             return std::to_string(param_info.param.first) + "x" +
                                    std::to_string(param_info.param.second);
                         });

// A view size in one output layout, and the tables of them: each size in both layouts.
struct view_in_layout {
    int width;
    int height;
    int pixel_bytes;
};

std::vector<view_in_layout> in_both_layouts(std::initializer_list<std::pair<int, int>> sizes) {
    std::vector<view_in_layout> views;
    for (const int pixel_bytes : {3, 4})
        for (const auto& [width, height] : sizes) views.push_back({width, height, pixel_bytes});
    return views;
}

std::string view_name(const ::testing::TestParamInfo<view_in_layout>& param_info) {
    const view_in_layout& view = param_info.param;
    return std::to_string(view.width) + "x" + std::to_string(view.height) + "_" +
           std::to_string(view.pixel_bytes) + "_bytes";
}

// Narrow and tiny views in both output layouts: the whole picture is converted, and nothing
// is written past it, since the viewer allocates it to the byte.
class decoder_narrow_view_test : public decoder_test,
                                 public ::testing::WithParamInterface<view_in_layout> {};

TEST_P(decoder_narrow_view_test, converts_the_whole_picture_and_nothing_past_it) {
    const auto [width, height, pixel_bytes] = GetParam();
    decoder = make_decoder(pixel_bytes);
    resize_decoder_output(*decoder, width, height);
    const auto picture_size = static_cast<std::ptrdiff_t>(width) * height * pixel_bytes;
    std::vector<unsigned char> first(static_cast<std::size_t>(picture_size) + 64, untouched);
    ASSERT_TRUE(decode_until_picture(first.data()));
    // The same picture again over other bytes: only where the conversion writes can the two
    // agree.
    const auto other = static_cast<unsigned char>(~untouched);
    std::vector<unsigned char> again(first.size(), other);
    EXPECT_FALSE(decode_frame(*decoder, nullptr, 0, again.data()));
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + picture_size, again.begin()));
    const auto only = [](unsigned char filling) {
        return [filling](unsigned char byte) { return byte == filling; };
    };
    EXPECT_TRUE(std::all_of(first.begin() + picture_size, first.end(), only(untouched)));
    EXPECT_TRUE(std::all_of(again.begin() + picture_size, again.end(), only(other)));
}

INSTANTIATE_TEST_SUITE_P(
    views, decoder_narrow_view_test,
    ::testing::ValuesIn(in_both_layouts(
        {{1, 1}, {1, 120}, {2, 3}, {2, 64}, {3, 64}, {4, 4}, {5, 7}, {7, 64}, {8, 64}, {10, 64}})),
    view_name);

// Into a view larger than the picture both ways, the decoder scales through libswscale and
// converts to RGB through libyuv. The pixels match libswscale's own bicubic conversion of the
// same decoded picture within a level on average, in both layouts and at odd sizes; the few
// more than 16 levels apart sit on the sharp colour edges of the synthetic picture's patches,
// where at odd widths the two pair pixels with chroma samples one pixel apart.
class decoder_scaled_view_test : public decoder_test,
                                 public ::testing::WithParamInterface<view_in_layout> {};

TEST_P(decoder_scaled_view_test, matches_the_one_step_conversion) {
    const auto [width, height, pixel_bytes] = GetParam();
    decoder = make_decoder(pixel_bytes);
    resize_decoder_output(*decoder, width, height);
    const auto bytes = static_cast<std::size_t>(width) * height * pixel_bytes;
    std::vector<unsigned char> output(bytes);
    for (const std::vector<unsigned char>& frame : frames_)
        decode_frame(*decoder, frame.data(), static_cast<int>(frame.size()), output.data());

    const AVFrame& picture = *decoder->picture;
    const converter_ptr one_step(
        sws_getContext(picture.width, picture.height, static_cast<AVPixelFormat>(picture.format),
                       width, height, pixel_bytes == 4 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24,
                       SWS_BICUBIC, nullptr, nullptr, nullptr));
    ASSERT_TRUE(one_step);
    std::vector<unsigned char> expected(bytes + 64);  // room for libswscale's vector stores
    unsigned char* const planes[] = {expected.data()};
    const int strides[] = {width * pixel_bytes};
    sws_scale(one_step.get(), picture.data, picture.linesize, 0, picture.height, planes, strides);

    double total = 0;
    std::size_t far_apart = 0;
    for (std::size_t byte = 0; byte < bytes; ++byte) {
        const int difference = std::abs(int{output[byte]} - int{expected[byte]});
        total += difference;
        if (difference > 16) ++far_apart;
    }
    EXPECT_LE(total / static_cast<double>(bytes), 1.0);
    EXPECT_LE(static_cast<double>(far_apart) / static_cast<double>(bytes), 0.01);
}

INSTANTIATE_TEST_SUITE_P(
    views, decoder_scaled_view_test,
    ::testing::ValuesIn(in_both_layouts({{321, 241}, {640, 480}, {1001, 700}, {2000, 1500}})),
    view_name);

// The 4-byte layout carries the colours of the BGR24 conversion, with an opaque alpha.
TEST_F(decoder_test, four_byte_pixels_hold_the_bgr24_colours_and_opaque_alpha) {
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{321, 97}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const auto pixels = static_cast<std::size_t>(width) * height;
        decoder_ptr bgr24 = make_decoder(3);
        decoder_ptr four_bytes = make_decoder(4);
        resize_decoder_output(*bgr24, width, height);
        resize_decoder_output(*four_bytes, width, height);
        std::vector<unsigned char> expected(pixels * 3);
        std::vector<unsigned char> output(pixels * 4);
        for (const std::vector<unsigned char>& frame : frames_) {
            const int length = static_cast<int>(frame.size());
            decode_frame(*bgr24, frame.data(), length, expected.data());
            decode_frame(*four_bytes, frame.data(), length, output.data());
        }
        int largest_difference = 0;
        for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
            for (int channel = 0; channel < 3; ++channel)
                largest_difference =
                    std::max(largest_difference, std::abs(int{output[pixel * 4 + channel]} -
                                                          int{expected[pixel * 3 + channel]}));
            ASSERT_EQ(output[pixel * 4 + 3], 0xFF) << "pixel " << pixel;
        }
        EXPECT_LE(largest_difference, 2);
    }
}

// Rows written upside down into a padded image hold the packed picture's rows in reverse,
// and the padding stays as it was. The two rows at the top and the bottom may differ a little
// more: libswscale's vertical filter meets the picture's edges from the other side.
TEST_F(decoder_test, writes_rows_upside_down_into_a_padded_image) {
    constexpr int padding = 24;
    const auto edge_row = [](int y, int height) { return y < 2 || y >= height - 2 ? 1 : 0; };
    for (const auto& [width, height] : {std::pair{640, 480}, std::pair{321, 97}, std::pair{5, 7}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::size_t row = static_cast<std::size_t>(width) * 4;
        decoder_ptr packed = make_decoder(4);
        decoder_ptr padded = make_decoder(4);
        resize_decoder_output(*packed, width, height);
        resize_decoder_output(*padded, width, height);
        std::vector<unsigned char> expected(row * height);
        std::vector<unsigned char> image((row + padding) * height, untouched);
        for (const std::vector<unsigned char>& frame : frames_) {
            const int length = static_cast<int>(frame.size());
            decode_frame(*packed, frame.data(), length, expected.data());
            decode_frame(*padded, frame.data(), length, image.data(), row + padding, true);
        }
        int largest_difference[2] = {0, 0};  // inner rows, edge rows
        for (int y = 0; y < height; ++y) {
            const unsigned char* image_row = image.data() + y * (row + padding);
            const unsigned char* expected_row = expected.data() + (height - 1 - y) * row;
            for (std::size_t byte = 0; byte < row; ++byte)
                largest_difference[edge_row(y, height)] =
                    std::max(largest_difference[edge_row(y, height)],
                             std::abs(int{image_row[byte]} - int{expected_row[byte]}));
            ASSERT_TRUE(std::all_of(image_row + row, image_row + row + padding,
                                    [](unsigned char byte) { return byte == untouched; }))
                << "row " << y;
        }
        EXPECT_LE(largest_difference[0], 2);
        EXPECT_LE(largest_difference[1], 8);
    }
}

// libswscale makes no bicubic converter from 320 x 240 pictures to 4 x 10000: such a view is
// refused, and the decoder goes on converting to the previous one.
TEST_F(decoder_test, a_view_without_a_converter_is_refused_and_the_previous_one_stays) {
    resize_decoder_output(*decoder, 160, 120);
    const std::size_t picture_size = 160 * 120 * 3;
    std::vector<unsigned char> output(picture_size + 64, untouched);
    ASSERT_TRUE(decode_until_picture(output.data()));

    EXPECT_THROW(resize_decoder_output(*decoder, 4, 10000), std::runtime_error);
    std::fill(output.begin(), output.end(), untouched);
    ASSERT_TRUE(decode_until_picture(output.data()));
    expect_patches(output, 160, 120);
    EXPECT_TRUE(std::all_of(output.begin() + picture_size, output.end(),
                            [](unsigned char byte) { return byte == untouched; }));
}

// Before the first picture the source size is unknown, so the view is taken; the first
// picture then finds no converter and nothing is written.
TEST_F(decoder_test, a_view_without_a_converter_set_before_the_first_picture_gets_nothing) {
    resize_decoder_output(*decoder, 4, 10000);
    std::vector<unsigned char> output(4 * 10000 * 3, untouched);
    ASSERT_TRUE(decode_until_picture(output.data()));
    ASSERT_TRUE(decode_until_picture(output.data()));
    EXPECT_TRUE(std::all_of(output.begin(), output.end(),
                            [](unsigned char byte) { return byte == untouched; }));
}

TEST_F(decoder_test, a_view_change_after_the_first_picture_converts_to_the_new_size) {
    resize_decoder_output(*decoder, 320, 240);
    std::vector<unsigned char> large(320 * 240 * 3);
    ASSERT_TRUE(decode_until_picture(large.data()));

    resize_decoder_output(*decoder, 160, 120);
    std::vector<unsigned char> small(160 * 120 * 3, untouched);
    ASSERT_TRUE(decode_until_picture(small.data()));
    expect_patches(small, 160, 120);

    resize_decoder_output(*decoder, 640, 480);
    std::vector<unsigned char> larger(640 * 480 * 3, untouched);
    ASSERT_TRUE(decode_until_picture(larger.data()));
    expect_patches(larger, 640, 480);
}

TEST_F(decoder_test, a_call_without_a_picture_converts_the_previous_one_again) {
    resize_decoder_output(*decoder, 320, 240);
    std::vector<unsigned char> first(320 * 240 * 3);
    ASSERT_TRUE(decode_until_picture(first.data()));

    const std::vector<unsigned char> broken(200, 0xFF);
    std::vector<unsigned char> again(320 * 240 * 3, untouched);
    EXPECT_FALSE(
        decode_frame(*decoder, broken.data(), static_cast<int>(broken.size()), again.data()));
    EXPECT_EQ(again, first);

    // At a new view size too.
    resize_decoder_output(*decoder, 160, 120);
    std::vector<unsigned char> small(160 * 120 * 3, untouched);
    EXPECT_FALSE(decode_frame(*decoder, broken.data(), 0, small.data()));
    expect_patches(small, 160, 120);
}

TEST_F(decoder_test, a_stream_that_changes_size_is_converted_from_its_new_size) {
    resize_decoder_output(*decoder, 320, 240);
    std::vector<unsigned char> output(320 * 240 * 3);
    ASSERT_TRUE(decode_until_picture(output.data()));

    // The converter was made for 320 x 240 pictures; these are 176 x 144.
    const auto smaller = encode_synthetic_at(176, 144, 3);
    ASSERT_FALSE(smaller.empty());
    for (const std::vector<unsigned char>& frame : smaller) {
        std::fill(output.begin(), output.end(), untouched);
        decode_frame(*decoder, frame.data(), static_cast<int>(frame.size()), output.data());
    }
    // The newest picture fills the whole view, patches where a 320 x 240 view puts them.
    expect_patches(output, 320, 240);
}

}  // namespace
}  // namespace livecam::test
