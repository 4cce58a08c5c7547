#pragma once

// The modes offered for a camera that takes any frame size within a range.

#include <vector>

#include "capture/streaming_camera.h"

namespace livecam {

// A stepwise (or, with steps of 1, continuous) range of frame sizes as a V4L2 driver
// describes it.
struct frame_size_range {
    int min_width, max_width, step_width;
    int min_height, max_height, step_height;
};

// The smallest size of the range, then the common camera sizes from 160 x 120 up that
// the range holds, then the largest size; each size once.
std::vector<camera_mode> modes_in_range(const frame_size_range& range);

}  // namespace livecam
