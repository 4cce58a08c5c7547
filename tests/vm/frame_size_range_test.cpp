// The sizes offered for a camera that takes any size within a range.

#include "capture/v4l2/frame_size_range.h"

#include <gtest/gtest.h>

#include <ostream>

#include "capture/mode_choice.h"

namespace livecam {

// googletest finds this PrintTo through the argument's namespace and uses it to show a camera_mode
// as WxH in failure messages.
void PrintTo(camera_mode mode, std::ostream* out) {
    *out << mode.width << "x" << mode.height;
}

namespace {

using modes = std::vector<camera_mode>;

// One parameterised case: name becomes the test's suffix through the naming lambda below, and
// expected is the exact ordered list modes_in_range must return.
struct range_case {
    const char* name;
    frame_size_range range;
    modes expected;
};

class Range : public testing::TestWithParam<range_case> {};

TEST_P(Range, OffersItsEndsAndTheCommonSizesItHolds) {
    // The vectors are compared element by element, so both the order and any duplicate matter.
    EXPECT_EQ(modes_in_range(GetParam().range), GetParam().expected);
}

// In StepsSkipSomeSizes, 176 x 144 is left out because 176 - 32 is not a multiple of 32. 1280 x
// 960 is left out because 960 exceeds 720. Continuous keeps both of its ends plus 320 x 240 and
// 352 x 288.
INSTANTIATE_TEST_SUITE_P(
    Cases, Range,
    testing::Values(
        // vivid's S-Video input with its scaler.
        range_case{"VirtualCamera",
                   {16, 16384, 2, 16, 8640, 2},
                   {{16, 16},
                    {160, 120},
                    {176, 144},
                    {320, 240},
                    {352, 288},
                    {640, 480},
                    {800, 600},
                    {1280, 720},
                    {1280, 960},
                    {1920, 1080},
                    {16384, 8640}}},
        range_case{
            "StepsSkipSomeSizes",
            {32, 1280, 32, 24, 720, 24},
            {{32, 24}, {160, 120}, {320, 240}, {352, 288}, {640, 480}, {800, 600}, {1280, 720}}},
        range_case{"Continuous",
                   {300, 400, 1, 200, 300, 1},
                   {{300, 200}, {320, 240}, {352, 288}, {400, 300}}},
        range_case{"OneSize", {320, 320, 0, 240, 240, 0}, {{320, 240}}}),
    [](const testing::TestParamInfo<range_case>& case_info) { return case_info.param.name; });

TEST(Range, LetsTheModeChoiceFindTheRequestedSize) {
    // The range is the VirtualCamera one, whose offered list contains 320 x 240, so that size must
    // be chosen exactly.
    const auto offered = modes_in_range({16, 16384, 2, 16, 8640, 2});
    EXPECT_EQ(choose_camera_mode(offered, {320, 240}), (camera_mode{320, 240}));
}

}  // namespace
}  // namespace livecam
