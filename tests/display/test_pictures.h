#pragma once

// Pictures for the display tests, in the renderer's layout: BGR24, rows bottom-up.

#include <cstdint>
#include <string>
#include <vector>

namespace livecam::test {

// Every pixel a different colour: 0x00RRGGBB = (row in memory << 10) | column, so a pixel
// read back from the screen names the picture pixel it came from. Up to 1024 x 16384.
std::vector<unsigned char> numbered_picture(int width, int height);
int column_of(std::uint32_t numbered_pixel);
int memory_row_of(std::uint32_t numbered_pixel);

// The colour (0x00RRGGBB) at (x, y) of a BGR24 picture, counting y in memory order.
std::uint32_t colour_at(const std::vector<unsigned char>& picture, int width, int x, int y);

// Writes a 24-bit BMP file of `colours` (0x00RRGGBB, rows top-down).
void write_bmp(const std::string& path, int width, int height,
               const std::vector<std::uint32_t>& colours);

}  // namespace livecam::test
