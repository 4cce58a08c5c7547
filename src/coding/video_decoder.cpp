#include "coding/video_decoder.h"

#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include "coding/ffmpeg_log.h"

namespace livecam {

namespace {

// libswscale stores two pixels past the end of a BGR24 picture 2 pixels wide, which would
// overrun the caller's picture; narrower views than this are left unconverted.
constexpr int smallest_view_width = 4;

// Makes the converter from the remembered source to the current view size; leaves it null
// while the view is empty or too narrow, or the conversion library cannot make one for these
// sizes.
void make_converter(video_decoder& decoder) {
    decoder.converter.reset();
    if (decoder.view_width < smallest_view_width || decoder.view_height <= 0) return;
    decoder.converter.reset(sws_getContext(
        decoder.source_width, decoder.source_height,
        static_cast<AVPixelFormat>(decoder.source_format), decoder.view_width, decoder.view_height,
        AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
}

bool matches_source(const video_decoder& decoder, const AVFrame& picture) {
    return picture.width == decoder.source_width && picture.height == decoder.source_height &&
           picture.format == decoder.source_format;
}

}  // namespace

void init_decoder(video_decoder& decoder) {
    silence_ffmpeg_log();
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) throw std::runtime_error("the H.264 decoder is missing from libavcodec");
    decoder.context.reset(avcodec_alloc_context3(codec));
    if (!decoder.context) throw std::runtime_error("cannot allocate the H.264 decoder's context");
    decoder.context->flags |= AV_CODEC_FLAG_LOOP_FILTER;
    if (avcodec_open2(decoder.context.get(), codec, nullptr) < 0) {
        throw std::runtime_error("cannot open the H.264 decoder");
    }
    decoder.picture = allocate_frame();
    decoder.incoming = allocate_frame();
    decoder.packet = allocate_packet();
}

bool decode_frame(video_decoder& decoder, const unsigned char* frame, int length,
                  unsigned char* output) {
    AVCodecContext* context = decoder.context.get();
    AVPacket* packet = decoder.packet.get();
    // The decoder copies bytes it does not own, so the frame may stay in the caller's buffer.
    packet->data = const_cast<std::uint8_t*>(frame);
    packet->size = length;
    bool produced = false;
    if (length > 0 && avcodec_send_packet(context, packet) >= 0) {
        // Keep only the newest picture should one frame yield several.
        while (avcodec_receive_frame(context, decoder.incoming.get()) >= 0) {
            av_frame_unref(decoder.picture.get());
            av_frame_move_ref(decoder.picture.get(), decoder.incoming.get());
            produced = true;
        }
    }
    packet->data = nullptr;
    packet->size = 0;

    const AVFrame& picture = *decoder.picture;
    if (produced && (!decoder.converter || !matches_source(decoder, picture))) {
        decoder.source_width = picture.width;
        decoder.source_height = picture.height;
        decoder.source_format = picture.format;
        make_converter(decoder);
    }
    if (decoder.converter) {
        std::uint8_t* const target[1] = {output};
        const int target_stride[1] = {3 * decoder.view_width};
        sws_scale(decoder.converter.get(), picture.data, picture.linesize, 0, picture.height,
                  target, target_stride);
    }
    return produced;
}

void resize_decoder_output(video_decoder& decoder, int view_width, int view_height) {
    decoder.view_width = view_width;
    decoder.view_height = view_height;
    if (decoder.converter || decoder.source_width > 0) make_converter(decoder);
}

void free_decoder(video_decoder* decoder) {
    delete decoder;
}

}  // namespace livecam
