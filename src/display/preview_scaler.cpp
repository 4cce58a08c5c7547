/*
 * Resizes packed pictures of 3- or 4-byte pixels by point sampling through a libswscale converter,
 * into a buffer the scaler owns. reset_scaler builds the converter, that buffer and a copy of the
 * source's last row for a pair of sizes. scale_frame reuses all three, so each call overwrites the
 * same buffer and returns it.
 */
#include "display/preview_scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstddef>

#include "ffmpeg/packed_scale.h"

namespace livecam {

bool reset_scaler(preview_scaler& scaler, int source_width, int source_height,
                  int destination_width, int destination_height, int pixel_bytes) {
    // Everything for the new sizes is made before the scaler changes.
    preview_scaler next;
    next.source_width = source_width;
    next.source_height = source_height;
    next.destination_width = destination_width;
    next.pixel_bytes = pixel_bytes;
    if (source_width > 0 && source_height > 0 && destination_width > 0 && destination_height > 0) {
        // Both sides are declared RGB24 (or RGBA): the bytes of a pixel are carried over as
        // they are, so BGR pictures stay BGR.
        const AVPixelFormat format = pixel_bytes == 4 ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
        next.converter.reset(sws_getContext(source_width, source_height, format, destination_width,
                                            destination_height, format, SWS_POINT, nullptr, nullptr,
                                            nullptr));
        if (!next.converter) return false;
        next.buffer = std::make_unique_for_overwrite<unsigned char[]>(
            static_cast<std::size_t>(destination_width) * destination_height * pixel_bytes);
        next.last_row =
            std::make_unique<unsigned char[]>(last_row_copy_size(source_width * pixel_bytes));
    }
    // Moving the finished record in last is what leaves the old scaler untouched when the
    // converter or an allocation fails. For sizes of 0 or less this installs an empty scaler whose
    // null converter makes scale_frame return null.
    scaler = std::move(next);
    return true;
}

unsigned char* scale_frame(preview_scaler& scaler, const unsigned char* source) {
    if (!scaler.converter || source == nullptr) return nullptr;
    const int source_row_bytes = scaler.pixel_bytes * scaler.source_width;
    std::uint8_t* const destination_planes[] = {scaler.buffer.get()};
    // The owned buffer has packed rows: for example, 100 pixels of 4 bytes give 400 bytes a row.
    const int destination_strides[] = {scaler.pixel_bytes * scaler.destination_width};
    // The source stride equals its packed row width, and the last-row copy is passed so the call
    // can avoid reading past the caller's picture.
    scale_packed_picture(scaler.converter.get(), source, source_row_bytes, scaler.source_height,
                         source_row_bytes, scaler.last_row.get(), destination_planes,
                         destination_strides);
    return scaler.buffer.get();
}

void free_scaler(preview_scaler* scaler) {
    delete scaler;
}

}  // namespace livecam
