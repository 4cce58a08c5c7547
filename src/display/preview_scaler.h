#pragma once

// Nearest-neighbour resizing of 3-byte pictures. The display part owns this header; the
// free functions below are what the actor and the renderer rely on. The owner allocates
// the record empty (`new preview_scaler{}`) and releases it with free_scaler.

namespace livecam {

struct preview_scaler;  // defined by the display part; complete in this header

void reset_scaler(preview_scaler& scaler, int source_width, int source_height,
                  int destination_width, int destination_height);
// The scaled picture in the scaler's own buffer, or null when no converter exists (never
// reset, or sizes the conversion library refuses).
unsigned char* scale_frame(preview_scaler& scaler, const unsigned char* source);
void free_scaler(preview_scaler* scaler);

}  // namespace livecam
