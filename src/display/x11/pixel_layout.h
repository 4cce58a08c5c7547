#pragma once

// Where the blue, green and red bytes of a picture's pixel go in an X server's ZPixmap image.

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <optional>

namespace livecam::x11 {

struct pixel_layout {
    int bytes_per_pixel;  // 3 or 4
    int scanline_pad_bits;
    int blue_byte;  // offsets inside one pixel
    int green_byte;
    int red_byte;

    std::size_t row_bytes(int width) const;
    // Whether a pixel is the surface layout's own: 4 bytes, blue, green, red, then the
    // remaining byte (alpha where the window has one).
    bool holds_surface_pixels() const {
        return bytes_per_pixel == 4 && blue_byte == 0 && green_byte == 1 && red_byte == 2;
    }
};

// The layout for windows of `depth` with `visual`; empty unless the visual is TrueColor
// with 8-bit channels in whole bytes of a 24- or 32-bit pixel.
std::optional<pixel_layout> find_pixel_layout(const xcb_setup_t& setup,
                                              const xcb_visualtype_t& visual, std::uint8_t depth);

// Copies a picture in the surface layout (4-byte pixels blue, green, red, alpha; rows
// bottom-up) into `image` (rows top-down, `layout`). A 4-byte pixel with blue, green and red
// in its first three bytes takes the picture's alpha byte as well; any other layout has only
// its colour bytes written.
void copy_upright(const pixel_layout& layout, const unsigned char* picture, int width, int height,
                  std::uint8_t* image);

}  // namespace livecam::x11
