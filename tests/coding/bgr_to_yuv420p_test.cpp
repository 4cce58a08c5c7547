// The encoder's libyuv conversion against libswscale on a table of pictures: luma as
// libswscale makes it for YUV420P, and each chroma sample as the mean of the 2 x 2 chroma
// samples that libswscale makes at full resolution (YUV444P). libswscale's own YUV420P chroma
// is not the reference: without vector code for this conversion it takes each chroma sample
// from one pixel of the four, which on fine detail says little about the four.

#include "coding/bgr_to_yuv420p.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "ffmpeg/ffmpeg_handles.h"

namespace livecam::test {
namespace {

// Paints one BGR24 pixel at displayed column x and memory row y of a width x height picture.
using painter = std::function<void(int x, int y, int width, int height, unsigned char* pixel)>;

struct picture_case {
    std::string name;
    int width;
    int height;
    painter paint;
};

void set(unsigned char* pixel, int blue, int green, int red) {
    pixel[0] = static_cast<unsigned char>(blue);
    pixel[1] = static_cast<unsigned char>(green);
    pixel[2] = static_cast<unsigned char>(red);
}

std::uint32_t noise(int x, int y, int channel) {
    std::uint32_t state = static_cast<std::uint32_t>(x) * 73856093u ^
                          static_cast<std::uint32_t>(y) * 19349663u ^
                          static_cast<std::uint32_t>(channel) * 83492791u;
    state ^= state >> 13;
    state *= 0x5bd1e995u;
    return state ^ (state >> 15);
}

const std::vector<picture_case> pictures{
    // One channel each: swapped blue and red would move luma by about 40.
    {"pure_blue", 320, 240, [](int, int, int, int, unsigned char* p) { set(p, 255, 0, 0); }},
    {"pure_green", 320, 240, [](int, int, int, int, unsigned char* p) { set(p, 0, 255, 0); }},
    {"pure_red", 320, 240, [](int, int, int, int, unsigned char* p) { set(p, 0, 0, 255); }},
    {"black", 320, 240, [](int, int, int, int, unsigned char* p) { set(p, 0, 0, 0); }},
    {"white", 320, 240, [](int, int, int, int, unsigned char* p) { set(p, 255, 255, 255); }},
    {"gradients", 320, 240,
     [](int x, int y, int w, int h, unsigned char* p) {
         set(p, x * 255 / (w - 1), y * 255 / (h - 1), 255 - (x + y) * 255 / (w + h - 2));
     }},
    // Every pixel unlike its neighbours: chroma must be the mean of the four.
    {"checkerboard", 320, 240,
     [](int x, int y, int, int, unsigned char* p) {
         if ((x ^ y) & 1)
             set(p, 255, 0, 255);
         else
             set(p, 0, 255, 0);
     }},
    {"noise", 320, 240,
     [](int x, int y, int, int, unsigned char* p) {
         set(p, noise(x, y, 0) & 255, noise(x, y, 1) & 255, noise(x, y, 2) & 255);
     }},
    // Content only in the outermost columns and rows, where vector code meets the edge.
    {"bright_border", 320, 240,
     [](int x, int y, int w, int h, unsigned char* p) {
         if (x == 0 || y == 0 || x == w - 1 || y == h - 1)
             set(p, 255, 255, 255);
         else
             set(p, 20, 40, 60);
     }},
    {"last_column_red", 320, 240,
     [](int x, int, int w, int, unsigned char* p) {
         if (x == w - 1)
             set(p, 0, 0, 255);
         else
             set(p, 128, 128, 128);
     }},
    {"last_row_blue", 320, 240,
     [](int, int y, int, int h, unsigned char* p) {
         if (y == h - 1)
             set(p, 255, 0, 0);
         else
             set(p, 90, 90, 90);
     }},
    // Sizes that are no multiple of the vector width, and odd ones, whose last chroma column
    // and row cover a single pixel.
    {"odd_size_gradients", 33, 17,
     [](int x, int y, int, int, unsigned char* p) { set(p, x * 7, y * 13, 200); }},
    {"odd_size_border", 33, 17,
     [](int x, int y, int w, int h, unsigned char* p) {
         if (x == w - 1 || y == h - 1)
             set(p, 255, 30, 255);
         else
             set(p, 30, 30, 30);
     }},
    {"odd_size_noise", 51, 7,
     [](int x, int y, int, int, unsigned char* p) {
         set(p, noise(x, y, 3) & 255, noise(x, y, 4) & 255, noise(x, y, 5) & 255);
     }},
};

frame_ptr convert_with_libswscale(const std::vector<unsigned char>& source, int width, int height,
                                  AVPixelFormat format) {
    converter_ptr converter{sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height, format,
                                           SWS_BICUBIC, nullptr, nullptr, nullptr)};
    if (!converter) throw std::runtime_error("no converter");
    frame_ptr target = allocate_picture(format, width, height);
    const std::uint8_t* const planes[1] = {source.data()};
    const int strides[1] = {3 * width};
    sws_scale(converter.get(), planes, strides, 0, height, target->data, target->linesize);
    return target;
}

int sample(const AVFrame& picture, int plane, int x, int y) {
    return picture.data[plane][y * picture.linesize[plane] + x];
}

class bgr_to_yuv420p_test : public ::testing::TestWithParam<picture_case> {};

INSTANTIATE_TEST_SUITE_P(pictures, bgr_to_yuv420p_test, ::testing::ValuesIn(pictures),
                         [](const auto& param_info) { return param_info.param.name; });

TEST_P(bgr_to_yuv420p_test, matches_libswscale) {
    const picture_case& c = GetParam();
    std::vector<unsigned char> source(static_cast<std::size_t>(c.width) * c.height * 3);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            c.paint(x, y, c.width, c.height,
                    &source[(static_cast<std::size_t>(y) * c.width + x) * 3]);
    // Only the picture itself: anything read past its end would be outside the allocation,
    // where the address sanitizer finds it.
    frame_ptr ours = allocate_picture(AV_PIX_FMT_YUV420P, c.width, c.height);
    std::vector<unsigned char> work(conversion_work_size(c.width));
    convert_bgr24_to_yuv420p(source.data(), c.width, c.height, *ours, work.data());

    const frame_ptr luma_reference =
        convert_with_libswscale(source, c.width, c.height, AV_PIX_FMT_YUV420P);
    const frame_ptr chroma_reference =
        convert_with_libswscale(source, c.width, c.height, AV_PIX_FMT_YUV444P);
    int worst_luma = 0;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            worst_luma = std::max(
                worst_luma, std::abs(sample(*ours, 0, x, y) - sample(*luma_reference, 0, x, y)));
    EXPECT_LE(worst_luma, 1);

    for (int plane = 1; plane <= 2; ++plane) {
        int worst_chroma = 0;
        for (int y = 0; y < (c.height + 1) / 2; ++y) {
            for (int x = 0; x < (c.width + 1) / 2; ++x) {
                int sum = 0;
                int count = 0;
                for (int row = 2 * y; row < std::min(2 * y + 2, c.height); ++row)
                    for (int column = 2 * x; column < std::min(2 * x + 2, c.width); ++column) {
                        sum += sample(*chroma_reference, plane, column, row);
                        ++count;
                    }
                const int mean = (sum + count / 2) / count;
                worst_chroma = std::max(worst_chroma, std::abs(sample(*ours, plane, x, y) - mean));
            }
        }
        EXPECT_LE(worst_chroma, 2) << (plane == 1 ? "U" : "V");
    }
}

}  // namespace
}  // namespace livecam::test
