#pragma once

// Scaling a packed picture (one plane of 3- or 4-byte pixels) that sits in memory ending
// where the picture ends, such as a camera's mapped buffer or a caller's picture. libswscale's
// vector code reads a little past the end of a row; on the last row that could run off the
// memory, so the last row is scaled from a copy with room behind it, in a second slice.

#include <cstddef>
#include <cstdint>

extern "C" {
struct SwsContext;
}

namespace livecam {

// The size of the buffer that takes the copy of a last row of `row_bytes` bytes.
std::size_t last_row_copy_size(int row_bytes);

// Scales the `height` rows of `row_bytes` bytes starting at `top_row`, `stride` bytes from
// one to the next (negative for rows bottom-up), through `converter` into `destination`. The
// last row goes through `last_row_copy` (last_row_copy_size(row_bytes) bytes).
void scale_packed_picture(SwsContext* converter, const std::uint8_t* top_row, int stride,
                          int height, int row_bytes, std::uint8_t* last_row_copy,
                          std::uint8_t* const destination[], const int destination_stride[]);

}  // namespace livecam
