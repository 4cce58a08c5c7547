#pragma once

// H.264 decoder with conversion to the view size. The coding part owns this header; the
// free functions below are what the viewer relies on. The owner allocates the record empty
// (`new video_decoder{}`), sets it up with init_decoder and releases it with free_decoder.

#include <array>
#include <cstddef>
#include <memory>

#include "ffmpeg/ffmpeg_handles.h"

namespace livecam {

// What converting the decoded pictures to one view size takes.
struct decoder_view {
    // Decoded picture to the view size, in the output layout or into `scaled`; null before the
    // first decoded picture, for an empty view, and when the conversion library makes none for
    // the sizes.
    converter_ptr converter;
    // Only for views larger than the decoded picture both ways: the picture scaled to the view
    // size in YUV 4:2:2, which libyuv then converts into the output layout.
    frame_ptr scaled;
    // Only for views narrower than 8 pixels: the converter's output in rows laid out by
    // FFmpeg, with the room its vector code stores into, copied from here into the caller's
    // picture. Wider views are converted straight into the caller's picture.
    frame_ptr converted;
    int width = 0;
    int height = 0;
};

struct video_decoder {
    codec_context_ptr context;  // the opened H.264 decoder
    frame_ptr picture;          // the newest decoded picture, converted again when none comes
    frame_ptr incoming;         // takes each picture the decoder gives, reused
    packet_ptr packet;          // lays each frame's bytes before the decoder, reused
    int source_width = 0;       // of the newest decoded picture; 0 before the first
    int source_height = 0;
    int source_format = -1;  // AVPixelFormat of that picture
    // 3: output pictures are BGR24; 4: blue, green, red, alpha (0xFF).
    int output_pixel_bytes = 3;
    decoder_view view;
    // The sequence parameter set of the latest key frame (its first bytes, should it be
    // longer); a key frame with another one opens the decoder afresh.
    std::array<unsigned char, 64> sequence_parameters{};
    std::size_t sequence_parameters_size = 0;
};

// Throws std::runtime_error naming what is missing when the decoder cannot be set up.
// Routes FFmpeg's log (coding/ffmpeg_log.h). output_pixel_bytes picks the output layout: 3
// for BGR24, 4 for blue, green, red and an alpha of 0xFF (what an X11 window takes).
void init_decoder(video_decoder& decoder, int output_pixel_bytes = 3);
// Decodes one frame and, when there is a converter, converts the newest picture into output
// (view width x view height pixels of the output layout, nothing written past them). Returns
// whether the decoder produced a picture from this frame. Never throws. A key frame whose sequence
// parameter set differs from the previous key frame's starts a stream of other settings, such as
// one switched to or from low latency: the decoder is opened afresh for it (pictures it still held
// are dropped), so that how many pictures it holds back for reordering comes from the new stream
// alone.
bool decode_frame(video_decoder& decoder, const unsigned char* frame, int length,
                  unsigned char* output);
// The same into rows output_row_bytes apart (at least view width x pixel bytes), upside down
// (the decoded picture's last row first) when asked.
bool decode_frame(video_decoder& decoder, const unsigned char* frame, int length,
                  unsigned char* output, std::size_t output_row_bytes, bool upside_down);
// Whether decode_frame writes its output: a picture has been decoded and converting it to
// the view size is possible.
bool converts_to_view(const video_decoder& decoder);

// A view change in two steps, so that the owner can make everything else the new size needs
// before it commits. prepare_decoder_view makes the view without touching the decoder: the
// converter from the newest picture's size, if one was decoded, and for a narrow view the
// picture it converts into. A width or height of 0 or less is an empty view. It throws
// std::runtime_error when the conversion library makes no converter for the sizes and
// std::bad_alloc when memory runs out. use_decoder_view then puts the view in place and
// cannot fail.
decoder_view prepare_decoder_view(const video_decoder& decoder, int view_width, int view_height);
void use_decoder_view(video_decoder& decoder, decoder_view&& view) noexcept;
// Both steps at once: on failure the decoder keeps its previous view.
void resize_decoder_output(video_decoder& decoder, int view_width, int view_height);

// Releases everything the record holds and the record itself; null is fine.
void free_decoder(video_decoder* decoder);

struct decoder_release {
    void operator()(video_decoder* decoder) const { free_decoder(decoder); }
};
using decoder_ptr = std::unique_ptr<video_decoder, decoder_release>;

}  // namespace livecam
