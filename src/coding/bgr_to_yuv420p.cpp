#include "coding/bgr_to_yuv420p.h"

#include <libyuv/convert.h>

extern "C" {
#include <libavutil/frame.h>
}

namespace livecam {

void convert_bgr24_to_yuv420p(const unsigned char* source, int width, int height, AVFrame& target) {
    // libyuv names formats by the order of a little-endian word: its "RGB24" is blue, green,
    // red in memory.
    libyuv::RGB24ToI420(source, 3 * width, target.data[0], target.linesize[0], target.data[1],
                        target.linesize[1], target.data[2], target.linesize[2], width, height);
}

}  // namespace livecam
