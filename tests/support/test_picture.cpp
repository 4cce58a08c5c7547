/*
 * Paints a four-colour test picture with a moving textured band into a camera-style BGR24 buffer,
 * and recognises that picture again in pixels read back from a window. Recognition averages a 5 x
 * 5 block at the centre of each quadrant. It accepts only when every channel of every average lies
 * within a tolerance of that quadrant's colour, so only the quadrant centres are compared.
 */
#include "support/test_picture.h"

#include <algorithm>
#include <array>
#include <cstdlib>

namespace livecam::test {
namespace {

struct colour {
    int red, green, blue;
};

// Quadrants as shown: top-left, top-right, bottom-left, bottom-right.
constexpr std::array<colour, 4> quadrant_colours{{
    {220, 40, 40},
    {40, 200, 40},
    {40, 40, 220},
    {220, 220, 40},
}};

constexpr int band_top = 96;
constexpr int band_bottom = 144;

// y is the displayed row, counted from the top. Outside the band, the index is 0 or 2 for the top
// or bottom half, plus 1 for the right half, which is the order of quadrant_colours; only the band
// depends on index.
colour scene_colour(int x, int y, int index) {
    if (y >= band_top && y < band_bottom) {
        const int phase = x * 3 + y * 2 + index * 8;
        return {phase & 0xFF, (phase * 5) & 0xFF, (x ^ (y + index)) & 0xFF};
    }
    return quadrant_colours[(y < picture_height / 2 ? 0 : 2) + (x < picture_width / 2 ? 0 : 1)];
}

// Average colour of a small block of pixels centred on (x, y), rows top-down.
colour block_average(const std::vector<std::uint32_t>& pixels, int stride, int x, int y) {
    constexpr int radius = 2;
    int red = 0, green = 0, blue = 0, count = 0;
    for (int row = y - radius; row <= y + radius; ++row) {
        for (int column = x - radius; column <= x + radius; ++column) {
            const std::uint32_t pixel = pixels[static_cast<std::size_t>(row) * stride + column];
            red += red_of(pixel);
            green += green_of(pixel);
            blue += blue_of(pixel);
            ++count;
        }
    }
    return {red / count, green / count, blue / count};
}

bool close_to(colour seen, colour wanted) {
    constexpr int tolerance = 40;
    return std::abs(seen.red - wanted.red) <= tolerance &&
           std::abs(seen.green - wanted.green) <= tolerance &&
           std::abs(seen.blue - wanted.blue) <= tolerance;
}

}  // namespace

void paint_test_picture(unsigned char* picture, int index) {
    for (int row = 0; row < picture_height; ++row) {
        // Memory row 0 gets displayed y 239, the bottom of the scene.
        const int y = picture_height - 1 - row;  // rows bottom-up
        unsigned char* pixel = picture + static_cast<std::size_t>(row) * picture_width * 3;
        for (int x = 0; x < picture_width; ++x, pixel += 3) {
            const colour c = scene_colour(x, y, index);
            pixel[0] = static_cast<unsigned char>(c.blue);
            pixel[1] = static_cast<unsigned char>(c.green);
            pixel[2] = static_cast<unsigned char>(c.red);
        }
    }
}

bool is_test_picture(const std::vector<std::uint32_t>& pixels, int width, int height) {
    // Below 20 pixels a side the 5 x 5 blocks could leave the picture; at 20 the centres are 5 and
    // 15, so the blocks span 3..7 and 13..17.
    if (width < 20 || height < 20) return false;
    for (int quadrant = 0; quadrant < 4; ++quadrant) {
        // At 320 x 240 the centres are x 80 or 240 and y 60 or 180, all outside the band at rows
        // 96 to 143.
        const int centre_x = width * (quadrant % 2 == 0 ? 1 : 3) / 4;
        const int centre_y = height * (quadrant < 2 ? 1 : 3) / 4;
        if (!close_to(block_average(pixels, width, centre_x, centre_y), quadrant_colours[quadrant]))
            return false;
    }
    return true;
}

bool shows_test_picture(const test_window& window, int x, int y, int width, int height) {
    return is_test_picture(window.read(x, y, width, height), width, height);
}

bool is_filled_with(const test_window& window, int x, int y, int width, int height,
                    std::uint32_t colour) {
    const auto pixels = window.read(x, y, width, height);
    return std::all_of(pixels.begin(), pixels.end(),
                       [colour](std::uint32_t pixel) { return pixel == colour; });
}

}  // namespace livecam::test
