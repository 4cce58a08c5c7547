#include "coding/bgr_to_yuv420p.h"

#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace livecam {

std::size_t conversion_work_size(int width) {
    return static_cast<std::size_t>(width) * 4 * 2;
}

void convert_bgr24_to_yuv420p(const unsigned char* source, int width, int height, AVFrame& target,
                              unsigned char* work) {
    // libyuv names formats by the order of a little-endian word: its "RGB24" is blue, green,
    // red in memory and its "ARGB" blue, green, red, alpha. Its RGB24ToI420 takes the same two
    // steps but allocates their rows on every call.
    const int source_row = 3 * width;
    const int work_row = 4 * width;
    for (int row = 0; row < height; row += 2) {
        const int rows = height - row < 2 ? height - row : 2;
        libyuv::RGB24ToARGB(source + static_cast<std::ptrdiff_t>(row) * source_row, source_row,
                            work, work_row, width, rows);
        const int chroma_row = row / 2;
        libyuv::ARGBToI420(work, work_row, target.data[0] + row * target.linesize[0],
                           target.linesize[0], target.data[1] + chroma_row * target.linesize[1],
                           target.linesize[1], target.data[2] + chroma_row * target.linesize[2],
                           target.linesize[2], width, rows);
    }
}

}  // namespace livecam
