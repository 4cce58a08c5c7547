/*
 * Turns a V4L2 stepwise size range into a short list of concrete modes: the range's minimum, each
 * common size lying on the range's step grid, then the maximum. Duplicates are dropped and order
 * is kept.
 */
#include "capture/v4l2/frame_size_range.h"

#include <algorithm>
#include <array>

namespace livecam {
namespace {

constexpr std::array<camera_mode, 9> common_sizes{{{160, 120},
                                                   {176, 144},
                                                   {320, 240},
                                                   {352, 288},
                                                   {640, 480},
                                                   {800, 600},
                                                   {1280, 720},
                                                   {1280, 960},
                                                   {1920, 1080}}};

// The value must lie within the bounds and be reachable from the minimum in whole steps; a step of
// 0 or less counts as continuous. With minimum 160 and step 16, 352 is on scale (192 % 16 = 0);
// with minimum 100 and step 64, 160 is not.
bool on_scale(int value, int minimum, int maximum, int step) {
    return value >= minimum && value <= maximum && (step <= 0 || (value - minimum) % step == 0);
}

void add_once(std::vector<camera_mode>& modes, camera_mode mode) {
    // A linear search; the lists hold at most eleven modes.
    if (std::find(modes.begin(), modes.end(), mode) == modes.end()) modes.push_back(mode);
}

}  // namespace

std::vector<camera_mode> modes_in_range(const frame_size_range& range) {
    std::vector<camera_mode> modes;
    add_once(modes, {range.min_width, range.min_height});
    for (const camera_mode size : common_sizes) {
        if (on_scale(size.width, range.min_width, range.max_width, range.step_width) &&
            on_scale(size.height, range.min_height, range.max_height, range.step_height))
            add_once(modes, size);
    }
    // When the maximum equals a common size already added, add_once skips it.
    add_once(modes, {range.max_width, range.max_height});
    return modes;
}

}  // namespace livecam
