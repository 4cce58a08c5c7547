#pragma once

#include <cstdint>
#include <vector>

namespace livecam::test {

// Pixels as shown on screen (rows top-down, 0x00RRGGBB) of a BGR24 picture stored bottom-up.
std::vector<std::uint32_t> shown_pixels(const unsigned char* bottom_up_bgr, int width, int height);

}  // namespace livecam::test
