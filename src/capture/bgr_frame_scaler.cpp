/*
 * Scales packed 24-bit BGR pictures with a bilinear libswscale converter made once per size pair,
 * writing the result with its rows bottom-up by pointing at the last destination row and stepping
 * backwards.
 */
#include "capture/bgr_frame_scaler.h"

#include <cstddef>

#include "ffmpeg/packed_scale.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace livecam {

bool bgr_frame_scaler::reset(camera_mode source, camera_mode destination) {
    source_ = source;
    destination_ = destination;
    converter_.reset(sws_getContext(source.width, source.height, AV_PIX_FMT_BGR24,
                                    destination.width, destination.height, AV_PIX_FMT_BGR24,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr));
    last_row_.assign(last_row_copy_size(source.width * 3), 0);
    return converter_ != nullptr;
}

void bgr_frame_scaler::scale(const unsigned char* top_row, int stride, unsigned char* picture) {
    const int row_bytes = destination_.width * 3;
    // For a 640x480 destination, row_bytes is 1920, the first row written starts at picture +
    // 479*1920, and the stride of -1920 moves each next row up.
    unsigned char* const bottom_up[] = {
        picture + static_cast<std::ptrdiff_t>(destination_.height - 1) * row_bytes};
    const int destination_stride[] = {-row_bytes};
    // The source may be a camera buffer that ends where its mapping ends.
    scale_packed_picture(converter_.get(), top_row, stride, source_.height, source_.width * 3,
                         last_row_.data(), bottom_up, destination_stride);
}

}  // namespace livecam
