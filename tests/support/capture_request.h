#pragma once

// The format a capture test asks a camera device for.

#include "capture/video_man_input_format.h"

namespace livecam::test {

// width x height at fps; every other field as a new format has it.
inline VideoManInputFormat requested(int width, int height, double fps) {
    VideoManInputFormat format;
    format.width = width;
    format.height = height;
    format.fps = fps;
    return format;
}

}  // namespace livecam::test
