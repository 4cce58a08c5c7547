#include "coding/video_encoder.h"

#include <cerrno>
#include <cstring>

#include "coding/bgr_to_yuv420p.h"
#include "coding/encoder_settings.h"
#include "coding/ffmpeg_log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace livecam {

void init_encoder(video_encoder& encoder) {
    init_encoder(encoder, is_weak_cpu());
}

void init_encoder(video_encoder& encoder, bool weak_profile) {
    route_ffmpeg_log();
    encoder.context = open_h264_encoder(weak_profile);
    encoder.weak_profile = weak_profile;
    encoder.low_latency = false;

    encoder.picture = allocate_picture(AV_PIX_FMT_YUV420P, coded_width, coded_height);
    encoder.conversion_work.resize(conversion_work_size(coded_width));
    encoder.packet = allocate_packet();
    encoder.next_timestamp = 0;
}

int encode_frame(video_encoder& encoder, const unsigned char* picture, unsigned char* output) {
    return encode_frame(encoder, picture, output, encoded_buffer_size);
}

int encode_frame(video_encoder& encoder, const unsigned char* picture, unsigned char* output,
                 int capacity) {
    AVFrame* frame = encoder.picture.get();
    // The encoder copies each picture it takes, so this only allocates if it ever keeps one.
    int result = av_frame_make_writable(frame);
    if (result < 0) return result;

    // Rows are taken in memory order: the first row in becomes the top row of the picture.
    convert_bgr24_to_yuv420p(picture, coded_width, coded_height, *frame,
                             encoder.conversion_work.data());
    frame->pts = encoder.next_timestamp++;
    // The picture is reused: a request marks this one picture only.
    frame->pict_type = encoder.key_frame_requested ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    encoder.key_frame_requested = false;

    result = avcodec_send_frame(encoder.context.get(), frame);
    if (result < 0) return result;
    AVPacket* packet = encoder.packet.get();
    // One receive is enough: libavcodec drives libx264 through an encode callback, one call
    // of x264_encoder_encode for each picture sent, which gives at most one coded picture,
    // and with thread_count 1 libavcodec holds none back. Only draining at the end of a
    // stream gives several, and the encoder is never drained.
    result = avcodec_receive_packet(encoder.context.get(), packet);
    if (result == AVERROR(EAGAIN)) return 0;
    if (result < 0) return result;

    const int size = packet->size;
    const bool fits = size <= capacity;
    if (fits) std::memcpy(output, packet->data, size);
    av_packet_unref(packet);
    return fits ? size : AVERROR(ENOSPC);
}

void request_key_frame(video_encoder& encoder) {
    encoder.key_frame_requested = true;
}

void set_low_latency(video_encoder& encoder, bool on) {
    if (on == encoder.low_latency) return;
    // A new context starts its stream with an IDR picture carrying its parameter sets.
    encoder.context = open_h264_encoder(encoder.weak_profile, on);
    encoder.low_latency = on;
    encoder.next_timestamp = 0;
    encoder.key_frame_requested = false;
}

void free_encoder(video_encoder* encoder) {
    delete encoder;
}

}  // namespace livecam
