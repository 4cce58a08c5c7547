#pragma once

// H.264 decoder with conversion to the view size. The coding part owns this header; the
// free functions below are what the viewer relies on. The owner allocates the record empty
// (`new video_decoder{}`), sets it up with init_decoder and releases it with free_decoder.

namespace livecam {

struct video_decoder;  // defined by the coding part; complete in this header

// Throws std::runtime_error naming what is missing when the decoder cannot be set up.
void init_decoder(video_decoder& decoder);
// Decodes one frame and converts the newest picture into output (view width x view height
// x 3 bytes of BGR24). Returns whether the decoder produced a picture from this frame.
bool decode_frame(video_decoder& decoder, const unsigned char* frame, int length,
                  unsigned char* output);
void resize_decoder_output(video_decoder& decoder, int view_width, int view_height);
// Releases everything the record holds and the record itself; null is fine.
void free_decoder(video_decoder* decoder);

}  // namespace livecam
