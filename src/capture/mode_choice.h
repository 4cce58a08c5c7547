#pragma once

// The format rules of the camera device layer, independent of any platform.

#include <cstdint>
#include <optional>
#include <span>

#include "capture/streaming_camera.h"

namespace livecam {

// The first mode of exactly the requested size; else the smallest mode at least as large in
// both directions, one of the requested aspect ratio before any other (a 16:9 mode scaled
// to 4:3 would squash the picture); else the largest mode. Nothing when there are no modes.
std::optional<camera_mode> choose_camera_mode(std::span<const camera_mode> modes,
                                              camera_mode requested);

// 1 / fps in units of 100 ns, truncated; 0 (the camera's own rate) when fps is not positive.
std::uint32_t frame_interval_for(double fps);

// 10,000,000 / interval kept to two decimal places, rounded half up in the third;
// 0 when the interval is 0.
double frame_rate_from_interval(std::uint32_t frame_interval);

}  // namespace livecam
