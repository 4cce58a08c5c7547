// The mode chosen for 320 x 240 from the sizes of a webcam that lacks it.

#include <gtest/gtest.h>

#include <vector>

#include "capture/mode_choice.h"

namespace livecam {
namespace {

TEST(WebcamModeChoice, PrefersALargerModeOfTheSameShape) {
    // vivid's webcam: 16:9 sizes and 640 x 480.
    const std::vector<camera_mode> modes{{320, 180},  {640, 360},   {640, 480},
                                         {1280, 720}, {1920, 1080}, {3840, 2160}};
    EXPECT_EQ(choose_camera_mode(modes, {320, 240}), (camera_mode{640, 480}));
}

TEST(WebcamModeChoice, TakesTheSmallestLargerModeWhenNoneHasTheShape) {
    const std::vector<camera_mode> modes{{1920, 1080}, {640, 360}, {1280, 720}};
    EXPECT_EQ(choose_camera_mode(modes, {320, 240}), (camera_mode{640, 360}));
}

}  // namespace
}  // namespace livecam
