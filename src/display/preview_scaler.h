#pragma once

// Nearest-neighbour resizing of pictures of 3- or 4-byte pixels. The display part owns this header;
// the free functions below are what the actor and the renderer rely on. The owner allocates the
// record empty (`new preview_scaler{}`) and releases it with free_scaler.

#include <memory>

#include "ffmpeg/ffmpeg_handles.h"

namespace livecam {

struct preview_scaler {
    converter_ptr converter;                  // null until a usable reset
    std::unique_ptr<unsigned char[]> buffer;  // destination width x height pixels
    // The source's last row, copied so that libswscale does not read past the caller's
    // picture (ffmpeg/packed_scale.h).
    std::unique_ptr<unsigned char[]> last_row;
    int source_width = 0;
    int source_height = 0;
    int destination_width = 0;
    int pixel_bytes = 3;
};

// Makes the converter and the buffers for the new sizes and pixels of `pixel_bytes` (3 or 4)
// bytes, carried over as they are; a size of 0 or less in either picture leaves the scaler
// empty. Returns false when the conversion library makes no
// converter for the sizes, and throws std::bad_alloc when memory runs out; both leave the
// scaler as it was.
bool reset_scaler(preview_scaler& scaler, int source_width, int source_height,
                  int destination_width, int destination_height, int pixel_bytes = 3);
// The scaled picture in the scaler's own buffer, or null when no converter exists (never
// reset, or sizes the conversion library refuses).
unsigned char* scale_frame(preview_scaler& scaler, const unsigned char* source);
void free_scaler(preview_scaler* scaler);

struct scaler_release {
    void operator()(preview_scaler* scaler) const { free_scaler(scaler); }
};
using scaler_ptr = std::unique_ptr<preview_scaler, scaler_release>;

}  // namespace livecam
