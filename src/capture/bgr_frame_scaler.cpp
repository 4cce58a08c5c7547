#include "capture/bgr_frame_scaler.h"

#include <cstring>

extern "C" {
#include <libswscale/swscale.h>
}

namespace livecam {
namespace {

// Room behind the copied last row of a camera picture for libswscale's reads past the end
// of a row.
constexpr std::size_t row_slack_bytes = 64;

}  // namespace

void bgr_frame_scaler::converter_deleter::operator()(SwsContext* context) const {
    sws_freeContext(context);
}

bool bgr_frame_scaler::reset(camera_mode source, camera_mode destination) {
    source_ = source;
    destination_ = destination;
    converter_.reset(sws_getContext(source.width, source.height, AV_PIX_FMT_BGR24,
                                    destination.width, destination.height, AV_PIX_FMT_BGR24,
                                    SWS_BILINEAR, nullptr, nullptr, nullptr));
    last_row_.assign(static_cast<std::size_t>(source.width) * 3 + row_slack_bytes, 0);
    return converter_ != nullptr;
}

void bgr_frame_scaler::scale(const unsigned char* top_row, int stride, unsigned char* picture) {
    const int row_bytes = destination_.width * 3;
    unsigned char* const bottom_up[] = {
        picture + static_cast<std::ptrdiff_t>(destination_.height - 1) * row_bytes};
    const int destination_stride[] = {-row_bytes};
    const int source_stride[] = {stride};
    const auto scale_rows = [&](const unsigned char* rows, int first, int count) {
        const unsigned char* const source[] = {rows};
        sws_scale(converter_.get(), source, source_stride, first, count, bottom_up,
                  destination_stride);
    };
    // libswscale reads a little past the end of a row, and a camera buffer may end where its
    // mapping ends: the last row is scaled from a padded copy, in a second slice.
    const int rows_before_last = source_.height - 1;
    const unsigned char* last_row =
        top_row + static_cast<std::ptrdiff_t>(rows_before_last) * stride;
    if (rows_before_last > 0) scale_rows(top_row, 0, rows_before_last);
    std::memcpy(last_row_.data(), last_row, static_cast<std::size_t>(source_.width) * 3);
    scale_rows(last_row_.data(), rows_before_last, 1);
}

}  // namespace livecam
