#pragma once

// H.264 decoder with conversion to the view size. The coding part owns this header; the
// free functions below are what the viewer relies on. The owner allocates the record empty
// (`new video_decoder{}`), sets it up with init_decoder and releases it with free_decoder.

#include "coding/ffmpeg_handles.h"

namespace livecam {

struct video_decoder {
    // Decoded picture to BGR24 at the view size; made from the first decoded picture, made
    // again at every view change; null while the view size is 0.
    converter_ptr converter;
    codec_context_ptr context;  // the opened H.264 decoder
    frame_ptr picture;          // the newest decoded picture, converted again when none comes
    frame_ptr incoming;         // takes each picture the decoder gives, reused
    packet_ptr packet;          // lays each frame's bytes before the decoder, reused
    int source_width = 0;       // of the pictures the converter was made for
    int source_height = 0;
    int source_format = -1;  // AVPixelFormat of those pictures
    int view_width = 0;
    int view_height = 0;
};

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
