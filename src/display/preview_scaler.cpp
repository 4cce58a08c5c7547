#include "display/preview_scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <cstring>

namespace livecam {

namespace {

// Room behind the copied last row for libswscale's reads past the end of a row.
constexpr std::size_t row_slack_bytes = 64;

}  // namespace

void sws_context_deleter::operator()(SwsContext* context) const {
    sws_freeContext(context);
}

bool reset_scaler(preview_scaler& scaler, int source_width, int source_height,
                  int destination_width, int destination_height) {
    // Everything for the new sizes is made before the scaler changes.
    preview_scaler next;
    next.source_width = source_width;
    next.source_height = source_height;
    next.destination_width = destination_width;
    if (source_width > 0 && source_height > 0 && destination_width > 0 && destination_height > 0) {
        // Both sides are declared RGB24: the three bytes of a pixel are carried over as they
        // are, so BGR pictures stay BGR.
        next.converter.reset(sws_getContext(source_width, source_height, AV_PIX_FMT_RGB24,
                                            destination_width, destination_height, AV_PIX_FMT_RGB24,
                                            SWS_POINT, nullptr, nullptr, nullptr));
        if (!next.converter) return false;
        next.buffer = std::make_unique_for_overwrite<unsigned char[]>(
            static_cast<std::size_t>(destination_width) * destination_height * 3);
        next.last_row = std::make_unique<unsigned char[]>(
            static_cast<std::size_t>(source_width) * 3 + row_slack_bytes);
    }
    scaler = std::move(next);
    return true;
}

unsigned char* scale_frame(preview_scaler& scaler, const unsigned char* source) {
    if (!scaler.converter || source == nullptr) return nullptr;
    const int source_row_bytes = 3 * scaler.source_width;
    const int rows_before_last = scaler.source_height - 1;
    std::uint8_t* const destination_planes[] = {scaler.buffer.get()};
    const int destination_strides[] = {3 * scaler.destination_width};
    const auto scale_rows = [&](const unsigned char* rows, int first, int count) {
        const std::uint8_t* const planes[] = {rows};
        sws_scale(scaler.converter.get(), planes, &source_row_bytes, first, count,
                  destination_planes, destination_strides);
    };
    // Two slices, top to bottom: the caller's rows but the last, then the padded copy of
    // the last row.
    if (rows_before_last > 0) scale_rows(source, 0, rows_before_last);
    std::memcpy(scaler.last_row.get(),
                source + static_cast<std::size_t>(rows_before_last) * source_row_bytes,
                static_cast<std::size_t>(source_row_bytes));
    scale_rows(scaler.last_row.get(), rows_before_last, 1);
    return scaler.buffer.get();
}

void free_scaler(preview_scaler* scaler) {
    delete scaler;
}

}  // namespace livecam
