#pragma once

// Owning handles for FFmpeg objects, each released with FFmpeg's own cleanup call. Every
// part that holds a codec, a frame, a packet or a libswscale converter holds it through these.

#include <memory>

extern "C" {
struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
}

namespace livecam {

struct codec_context_deleter {
    void operator()(AVCodecContext* context) const;
};
struct frame_deleter {
    void operator()(AVFrame* frame) const;
};
struct packet_deleter {
    void operator()(AVPacket* packet) const;
};
struct converter_deleter {
    void operator()(SwsContext* converter) const;
};

using codec_context_ptr = std::unique_ptr<AVCodecContext, codec_context_deleter>;
using frame_ptr = std::unique_ptr<AVFrame, frame_deleter>;
using packet_ptr = std::unique_ptr<AVPacket, packet_deleter>;
using converter_ptr = std::unique_ptr<SwsContext, converter_deleter>;

// Both throw std::runtime_error when FFmpeg cannot allocate.
frame_ptr allocate_frame();
packet_ptr allocate_packet();

// A picture of width x height in `format` (an AVPixelFormat), laid out by FFmpeg with the room
// its vector code stores into. Throws std::bad_alloc when memory runs out and
// std::runtime_error when FFmpeg makes no such picture.
frame_ptr allocate_picture(int format, int width, int height);

}  // namespace livecam
