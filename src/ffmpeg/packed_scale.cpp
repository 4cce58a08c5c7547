/*
 * Scales a packed picture in two libswscale slices. The last row is read from a padded copy, so
 * the converter's over-reads never pass the end of the caller's memory.
 */
#include "ffmpeg/packed_scale.h"

#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace livecam {

namespace {

// Room behind the copied last row for libswscale's reads past the end of a row.
constexpr std::size_t row_slack_bytes = 64;

}  // namespace

// For example, a 320-pixel BGR24 row of 960 bytes needs 960 + 64 = 1024 bytes.
std::size_t last_row_copy_size(int row_bytes) {
    return static_cast<std::size_t>(row_bytes) + row_slack_bytes;
}

void scale_packed_picture(SwsContext* converter, const std::uint8_t* top_row, int stride,
                          int height, int row_bytes, std::uint8_t* last_row_copy,
                          std::uint8_t* const destination[], const int destination_stride[]) {
    const int source_stride[] = {stride};
    const auto scale_rows = [&](const std::uint8_t* rows, int first, int count) {
        const std::uint8_t* const source[] = {rows};
        sws_scale(converter, source, source_stride, first, count, destination, destination_stride);
    };
    // With height 1 the first slice is skipped, and only the copied row is scaled, as slice 0 of
    // 1.
    const int rows_before_last = height - 1;
    if (rows_before_last > 0) scale_rows(top_row, 0, rows_before_last);
    std::memcpy(last_row_copy, top_row + static_cast<std::ptrdiff_t>(rows_before_last) * stride,
                static_cast<std::size_t>(row_bytes));
    scale_rows(last_row_copy, rows_before_last, 1);
}

}  // namespace livecam
