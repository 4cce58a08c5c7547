/*
 * Works out, from an X server's setup data and a window's visual and depth, where each colour byte
 * sits in a ZPixmap pixel, and copies pictures into that layout. find_pixel_layout picks the
 * pixmap format of the depth, requires a TrueColor visual with 24- or 32-bit pixels, and maps each
 * channel mask to a byte offset. copy_upright then uses those offsets and row_bytes to turn
 * bottom-up pictures into top-down image rows.
 */
#include "display/x11/pixel_layout.h"

#include <cstring>

namespace livecam::x11 {

namespace {

// Byte offset of an 8-bit channel inside a pixel, or -1 when the mask is not one whole
// byte of it.
int channel_byte(std::uint32_t mask, int bytes_per_pixel, bool most_significant_first) {
    for (int byte = 0; byte < bytes_per_pixel; ++byte) {
        // Only a mask filling exactly one whole byte matches: 0x00FF0000 matches byte 2, while a
        // 10-bit mask such as 0x3FF matches none, giving -1.
        if (mask != (0xFFu << (8 * byte))) continue;
        // Bytes are counted from the least significant end; with most significant first in a
        // 4-byte pixel, byte 2 lands at offset 1.
        return most_significant_first ? bytes_per_pixel - 1 - byte : byte;
    }
    return -1;
}

const xcb_format_t* pixmap_format(const xcb_setup_t& setup, std::uint8_t depth) {
    const xcb_format_t* formats = xcb_setup_pixmap_formats(&setup);
    for (int i = 0; i < xcb_setup_pixmap_formats_length(&setup); ++i)
        if (formats[i].depth == depth) return &formats[i];
    return nullptr;
}

}  // namespace

std::size_t pixel_layout::row_bytes(int width) const {
    const std::size_t bits = static_cast<std::size_t>(width) * bytes_per_pixel * 8;
    const std::size_t pad = static_cast<std::size_t>(scanline_pad_bits);
    // Rounds the row's bits up to a multiple of the pad: width 3 at 3 bytes per pixel is 72 bits,
    // which a 32-bit pad turns into 96 bits, 12 bytes.
    return (bits + pad - 1) / pad * pad / 8;
}

std::optional<pixel_layout> find_pixel_layout(const xcb_setup_t& setup,
                                              const xcb_visualtype_t& visual, std::uint8_t depth) {
    if (visual._class != XCB_VISUAL_CLASS_TRUE_COLOR) return std::nullopt;
    const xcb_format_t* format = pixmap_format(setup, depth);
    if (format == nullptr || (format->bits_per_pixel != 24 && format->bits_per_pixel != 32) ||
        format->scanline_pad % 8 != 0 || format->scanline_pad == 0)
        return std::nullopt;
    const int bytes = format->bits_per_pixel / 8;
    const bool msb_first = setup.image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    pixel_layout layout{bytes, format->scanline_pad,
                        channel_byte(visual.blue_mask, bytes, msb_first),
                        channel_byte(visual.green_mask, bytes, msb_first),
                        channel_byte(visual.red_mask, bytes, msb_first)};
    if (layout.blue_byte < 0 || layout.green_byte < 0 || layout.red_byte < 0) return std::nullopt;
    return layout;
}

void copy_upright(const pixel_layout& layout, const unsigned char* picture, int width, int height,
                  std::uint8_t* image) {
    const std::size_t source_row = static_cast<std::size_t>(width) * 4;
    const std::size_t image_row = layout.row_bytes(width);
    const auto source_of_row = [&](int row) {
        // Picture rows are bottom-up, so image row 0 reads the picture's last row.
        return picture + (static_cast<std::size_t>(height) - 1 - row) * source_row;
    };
    if (layout.holds_surface_pixels()) {
        // The usual 32-bit TrueColor pixel is the picture's own.
        for (int row = 0; row < height; ++row)
            std::memcpy(image + static_cast<std::size_t>(row) * image_row, source_of_row(row),
                        source_row);
        return;
    }
    const int step = layout.bytes_per_pixel;
    for (int row = 0; row < height; ++row) {
        const unsigned char* source = source_of_row(row);
        std::uint8_t* target = image + static_cast<std::size_t>(row) * image_row;
        // The source always steps 4 bytes (the surface layout), the target 3 or 4; target bytes
        // outside the three channels are left as they were.
        for (int column = 0; column < width; ++column, source += 4, target += step) {
            target[layout.blue_byte] = source[0];
            target[layout.green_byte] = source[1];
            target[layout.red_byte] = source[2];
        }
    }
}

}  // namespace livecam::x11
