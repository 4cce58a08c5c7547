/*
 * Builds and reads back the display test pictures. numbered_picture writes BGR24 pixels whose
 * value encodes their memory row and column. column_of and memory_row_of split such a value.
 * colour_at reads any pixel as 0x00RRGGBB. write_bmp saves top-down colours as a 24-bit BMP.
 */
#include "display/test_pictures.h"

#include <fstream>
#include <stdexcept>

namespace livecam::test {

namespace {

// Writes least significant byte first, as BMP header fields require.
void put_le(std::ofstream& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

}  // namespace

std::vector<unsigned char> numbered_picture(int width, int height) {
    std::vector<unsigned char> picture(static_cast<std::size_t>(width) * height * 3);
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column) {
            // For example, row 2 and column 5 give 0x805, stored as blue 0x05, green 0x08, red
            // 0x00. Columns above 1023 would spill into the row bits.
            const std::uint32_t value = (static_cast<std::uint32_t>(row) << 10) | column;
            unsigned char* pixel = &picture[(static_cast<std::size_t>(row) * width + column) * 3];
            pixel[0] = value & 0xFF;
            pixel[1] = (value >> 8) & 0xFF;
            pixel[2] = (value >> 16) & 0xFF;
        }
    return picture;
}

int column_of(std::uint32_t numbered_pixel) {
    // The low 10 bits hold the column; the rest hold the memory row.
    return static_cast<int>(numbered_pixel & 0x3FF);
}
int memory_row_of(std::uint32_t numbered_pixel) {
    return static_cast<int>(numbered_pixel >> 10);
}

std::uint32_t colour_at(const std::vector<unsigned char>& picture, int width, int x, int y) {
    const unsigned char* pixel = &picture[(static_cast<std::size_t>(y) * width + x) * 3];
    // Pixels are stored blue, green, red, and red is shifted highest.
    return static_cast<std::uint32_t>(pixel[2]) << 16 | static_cast<std::uint32_t>(pixel[1]) << 8 |
           pixel[0];
}

void write_bmp(const std::string& path, int width, int height,
               const std::vector<std::uint32_t>& colours) {
    // Each row is padded to a multiple of 4 bytes: width 5 needs 15 bytes, padded to 16.
    const int row_bytes = (width * 3 + 3) / 4 * 4;
    const std::uint32_t data_bytes = static_cast<std::uint32_t>(row_bytes) * height;
    std::ofstream out(path, std::ios::binary);
    out.put('B');
    out.put('M');
    // The file size is the 14-byte file header plus the 40-byte info header, which is the 54 used
    // below, plus the pixel data.
    put_le(out, 54 + data_bytes, 4);
    put_le(out, 0, 4);
    put_le(out, 54, 4);
    put_le(out, 40, 4);
    put_le(out, static_cast<std::uint32_t>(width), 4);
    put_le(out, static_cast<std::uint32_t>(height), 4);  // positive: rows bottom-up
    put_le(out, 1, 2);
    put_le(out, 24, 2);
    // Six zero fields: compression, image size, the two resolutions, and the two colour counts.
    for (int i = 0; i < 6; ++i) put_le(out, 0, 4);
    // The last top-down row is written first, because a positive height means rows are stored
    // bottom-up.
    for (int row = height - 1; row >= 0; --row) {
        for (int column = 0; column < width; ++column)
            put_le(out, colours[static_cast<std::size_t>(row) * width + column], 3);
        for (int pad = width * 3; pad < row_bytes; ++pad) out.put(0);
    }
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace livecam::test
