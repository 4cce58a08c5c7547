#pragma once

#include <cstdint>
#include <vector>

#include "support/x_server.h"

namespace livecam::test {

inline constexpr int picture_width = 320;
inline constexpr int picture_height = 240;

// Paints the moving test picture for frame `index` into a 320 x 240 BGR24 picture with rows
// bottom-up, as a camera delivers it: four flat coloured quadrants (red, green / blue,
// yellow, top to bottom as shown) and a textured band across the middle that moves.
void paint_test_picture(unsigned char* picture, int index);

// Whether pixels (rows top-down, 0x00RRGGBB, as test_window::read gives them) show the test
// picture upright at their size: the centre of each quadrant close to that quadrant's colour.
bool is_test_picture(const std::vector<std::uint32_t>& pixels, int width, int height);

// Whether the rectangle of the window shows the test picture upright at its size.
bool shows_test_picture(const test_window& window, int x, int y, int width, int height);

// Whether every pixel of the rectangle has the given colour (0x00RRGGBB).
bool is_filled_with(const test_window& window, int x, int y, int width, int height,
                    std::uint32_t colour);

}  // namespace livecam::test
