#include "capture/test_stamp.h"

#include <array>
#include <ctime>

namespace livecam {
namespace {

// The stamp is a grid of 4 x 20 cells covering the top 4/15 of the picture (16 x 16 pixels
// each at 320 x 240, so every cell is one whole macroblock). A white cell is a 1 bit.
// Cells in reading order: 4 marker cells, 32 counter bits, 32 time bits (most significant
// first), an 8-bit CRC of the eight data bytes, 4 closing marker cells.
constexpr int grid_columns = 20;
constexpr int grid_rows = 4;
constexpr int picture_rows_per_grid_row = 15;  // a cell is 1/15 of the picture high
constexpr int cell_count = grid_columns * grid_rows;
constexpr std::array<bool, 4> opening_marker{true, false, true, false};
constexpr std::array<bool, 4> closing_marker{false, true, false, true};

using cell_bits = std::array<bool, cell_count>;

std::uint8_t crc8(const std::array<std::uint8_t, 8>& bytes) {
    std::uint8_t crc = 0;
    for (std::uint8_t byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>((crc & 0x80) ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

std::array<std::uint8_t, 8> data_bytes(test_stamp stamp) {
    std::array<std::uint8_t, 8> bytes{};
    for (int i = 0; i < 4; ++i) {
        bytes[i] = static_cast<std::uint8_t>(stamp.frame_counter >> (24 - 8 * i));
        bytes[4 + i] = static_cast<std::uint8_t>(stamp.capture_ms >> (24 - 8 * i));
    }
    return bytes;
}

cell_bits encode_cells(test_stamp stamp) {
    cell_bits cells{};
    int next = 0;
    auto put_byte = [&](std::uint8_t byte) {
        for (int bit = 7; bit >= 0; --bit) cells[next++] = (byte >> bit) & 1;
    };
    for (bool bit : opening_marker) cells[next++] = bit;
    const auto bytes = data_bytes(stamp);
    for (std::uint8_t byte : bytes) put_byte(byte);
    put_byte(crc8(bytes));
    for (bool bit : closing_marker) cells[next++] = bit;
    return cells;
}

std::optional<test_stamp> decode_cells(const cell_bits& cells) {
    int next = 0;
    for (bool bit : opening_marker)
        if (cells[next++] != bit) return std::nullopt;
    auto take_byte = [&] {
        std::uint8_t byte = 0;
        for (int bit = 0; bit < 8; ++bit)
            byte = static_cast<std::uint8_t>(byte << 1 | cells[next++]);
        return byte;
    };
    std::array<std::uint8_t, 8> bytes{};
    for (auto& byte : bytes) byte = take_byte();
    if (take_byte() != crc8(bytes)) return std::nullopt;
    for (bool bit : closing_marker)
        if (cells[next++] != bit) return std::nullopt;
    test_stamp stamp{0, 0};
    for (int i = 0; i < 4; ++i) {
        stamp.frame_counter = stamp.frame_counter << 8 | bytes[i];
        stamp.capture_ms = stamp.capture_ms << 8 | bytes[4 + i];
    }
    return stamp;
}

// Pixel bounds of one cell in a picture of the given size, rows counted top-down.
struct cell_box {
    int left, top, right, bottom;  // right and bottom exclusive
};

cell_box box_of(int cell, int width, int height) {
    const int column = cell % grid_columns;
    const int row = cell / grid_columns;
    return {column * width / grid_columns, row * height / picture_rows_per_grid_row,
            (column + 1) * width / grid_columns, (row + 1) * height / picture_rows_per_grid_row};
}

}  // namespace

std::uint32_t monotonic_ms() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const auto ms = static_cast<std::uint64_t>(now.tv_sec) * 1000u +
                    static_cast<std::uint64_t>(now.tv_nsec) / 1000000u;
    return static_cast<std::uint32_t>(ms);
}

void paint_test_stamp(unsigned char* picture, int width, int height, test_stamp stamp) {
    const cell_bits cells = encode_cells(stamp);
    const int row_bytes = width * 3;
    for (int cell = 0; cell < cell_count; ++cell) {
        const cell_box box = box_of(cell, width, height);
        const unsigned char value = cells[cell] ? 255 : 0;
        for (int y = box.top; y < box.bottom; ++y) {
            unsigned char* row = picture + static_cast<std::ptrdiff_t>(height - 1 - y) * row_bytes;
            for (int x = box.left * 3; x < box.right * 3; ++x) row[x] = value;
        }
    }
}

std::optional<test_stamp> read_test_stamp(const std::uint32_t* pixels, int width, int height) {
    if (pixels == nullptr || width < 2 * grid_columns || height < 2 * picture_rows_per_grid_row)
        return std::nullopt;
    cell_bits cells{};
    for (int cell = 0; cell < cell_count; ++cell) {
        // Average the middle half of the cell, away from edges that coding and scaling blur.
        const cell_box box = box_of(cell, width, height);
        const int inset_x = (box.right - box.left) / 4;
        const int inset_y = (box.bottom - box.top) / 4;
        long sum = 0;
        long count = 0;
        for (int y = box.top + inset_y; y < box.bottom - inset_y; ++y) {
            for (int x = box.left + inset_x; x < box.right - inset_x; ++x) {
                const std::uint32_t pixel = pixels[static_cast<std::ptrdiff_t>(y) * width + x];
                sum += ((pixel >> 16) & 0xFF) + 2 * ((pixel >> 8) & 0xFF) + (pixel & 0xFF);
                ++count;
            }
        }
        cells[cell] = sum >= count * 4 * 128;
    }
    return decode_cells(cells);
}

}  // namespace livecam
