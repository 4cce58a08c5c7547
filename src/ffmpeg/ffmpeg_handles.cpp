/*
 * Releases FFmpeg codec contexts, frames, packets and libswscale converters through FFmpeg's own
 * free calls. Allocates frames, packets and pictures that throw rather than return null.
 */
#include "ffmpeg/ffmpeg_handles.h"

#include <cerrno>
#include <new>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace livecam {

// The free calls take a pointer's address so they can null it. Here that clears only this
// parameter copy, which nothing reads afterwards.
void codec_context_deleter::operator()(AVCodecContext* context) const {
    avcodec_free_context(&context);
}

void frame_deleter::operator()(AVFrame* frame) const {
    av_frame_free(&frame);
}

void packet_deleter::operator()(AVPacket* packet) const {
    av_packet_free(&packet);
}

void converter_deleter::operator()(SwsContext* converter) const {
    sws_freeContext(converter);
}

frame_ptr allocate_frame() {
    frame_ptr frame{av_frame_alloc()};
    if (!frame) throw std::runtime_error("cannot allocate a video frame");
    return frame;
}

frame_ptr allocate_picture(int format, int width, int height) {
    frame_ptr picture = allocate_frame();
    picture->format = format;
    picture->width = width;
    picture->height = height;
    // Alignment 0 lets FFmpeg pick one for the running CPU. Format, width and height must already
    // be set before this call.
    const int allocated = av_frame_get_buffer(picture.get(), 0);
    if (allocated == AVERROR(ENOMEM)) throw std::bad_alloc();
    if (allocated < 0)
        throw std::runtime_error("cannot make a picture of " + std::to_string(width) + " x " +
                                 std::to_string(height) + " pixels");
    return picture;
}

packet_ptr allocate_packet() {
    packet_ptr packet{av_packet_alloc()};
    if (!packet) throw std::runtime_error("cannot allocate a video packet");
    return packet;
}

}  // namespace livecam
