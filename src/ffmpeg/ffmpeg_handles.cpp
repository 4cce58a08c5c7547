#include "ffmpeg/ffmpeg_handles.h"

#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace livecam {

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

packet_ptr allocate_packet() {
    packet_ptr packet{av_packet_alloc()};
    if (!packet) throw std::runtime_error("cannot allocate a video packet");
    return packet;
}

}  // namespace livecam
