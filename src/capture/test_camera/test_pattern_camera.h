#pragma once

// The test camera: a 320 x 240 moving picture carrying the test stamp (frame counter and
// capture time), made on a streaming thread of its own at the requested rate.

#include <memory>

#include "capture/streaming_camera.h"

namespace livecam {

inline constexpr camera_mode test_pattern_size{320, 240};

std::unique_ptr<streaming_camera> make_test_pattern_camera();

// Paints frame `frame_counter` of the moving picture, without the stamp, into a BGR24
// picture of test_pattern_size with rows bottom-up.
void paint_test_pattern(unsigned char* picture, std::uint32_t frame_counter);

}  // namespace livecam
