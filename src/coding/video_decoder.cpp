#include "coding/video_decoder.h"

#include <algorithm>
#include <span>
#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_argb.h>

#include "coding/ffmpeg_log.h"

namespace livecam {

namespace {

// libswscale's x86 vector code stores packed pictures 8 pixels at a time and leaves the last
// two rows to plain C so as not to store past the picture; in a view narrower than 8 pixels
// those 8 pixels can reach beyond the last two rows (2 pixels past the end of a view 2
// pixels wide). Such views are converted into a picture laid out by FFmpeg and copied out.
constexpr int narrowest_direct_view = 8;

std::string size_text(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

AVPixelFormat output_format(const video_decoder& decoder) {
    return decoder.output_pixel_bytes == 4 ? AV_PIX_FMT_BGRA : AV_PIX_FMT_BGR24;
}

// Sets up the view's conversion from the newest decoded picture, bicubic, through libswscale.
// Into a view larger than the picture both ways, libswscale only scales, into YUV 4:2:2, and
// libyuv converts that to the output layout: libswscale's own conversion to RGB costs more
// than decoding and scaling together, and libyuv's gives the same pixels within a level on
// average (the same BT.601 matrix, and chroma the same way: half the width, every row) in a
// fraction of the time. Otherwise libswscale converts straight to the output layout: scaling
// down, the two part ways on fine detail, and at the picture's own size libswscale converts
// without scaling. False when libswscale makes no converter for the sizes; throws when memory
// runs out.
bool prepare_conversion(const video_decoder& decoder, decoder_view& view) {
    const bool scales_up = view.width > decoder.source_width && view.height > decoder.source_height;
    frame_ptr scaled =
        scales_up ? allocate_picture(AV_PIX_FMT_YUV422P, view.width, view.height) : nullptr;
    converter_ptr converter(sws_getContext(decoder.source_width, decoder.source_height,
                                           static_cast<AVPixelFormat>(decoder.source_format),
                                           view.width, view.height,
                                           scales_up ? AV_PIX_FMT_YUV422P : output_format(decoder),
                                           SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!converter) return false;
    view.converter = std::move(converter);
    view.scaled = std::move(scaled);
    return true;
}

// The scaled picture into the output layout; libyuv turns a picture upside down when given a
// negative height.
void convert_scaled(const video_decoder& decoder, unsigned char* output, int output_row_bytes,
                    bool upside_down) {
    const AVFrame& scaled = *decoder.view.scaled;
    const int height = upside_down ? -scaled.height : scaled.height;
    const auto convert = decoder.output_pixel_bytes == 4 ? libyuv::I422ToARGB : libyuv::I422ToRGB24;
    convert(scaled.data[0], scaled.linesize[0], scaled.data[1], scaled.linesize[1], scaled.data[2],
            scaled.linesize[2], output, output_row_bytes, scaled.width, height);
}

// One decoding thread: each further frame thread would hold a picture back.
codec_context_ptr open_h264_decoder() {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    if (!codec) throw std::runtime_error("the H.264 decoder is missing from libavcodec");
    codec_context_ptr context(avcodec_alloc_context3(codec));
    if (!context) throw std::runtime_error("cannot allocate the H.264 decoder's context");
    context->flags |= AV_CODEC_FLAG_LOOP_FILTER;
    context->thread_count = 1;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        throw std::runtime_error("cannot open the H.264 decoder");
    }
    return context;
}

// The sequence parameter set that a key frame starts with: from its NAL header byte 0x67
// after the start code 00 00 00 01 up to the next start code. Empty for any other frame.
std::span<const unsigned char> leading_sequence_parameters(const unsigned char* frame, int length) {
    constexpr std::array<unsigned char, 5> key_frame_start{0, 0, 0, 1, 0x67};
    const std::span<const unsigned char> bytes(frame, length > 0 ? length : 0);
    if (bytes.size() < key_frame_start.size() ||
        !std::equal(key_frame_start.begin(), key_frame_start.end(), bytes.begin()))
        return {};
    constexpr std::array<unsigned char, 3> next_start{0, 0, 1};
    const auto end =
        std::search(bytes.begin() + 4, bytes.end(), next_start.begin(), next_start.end());
    return bytes.subspan(4, static_cast<std::size_t>(end - (bytes.begin() + 4)));
}

// Keeps the sequence parameter set of a key frame; true when it differs from the one kept
// before (never for the first).
bool sequence_parameters_changed(video_decoder& decoder, std::span<const unsigned char> set) {
    if (set.empty()) return false;
    const std::size_t size = std::min(set.size(), decoder.sequence_parameters.size());
    const bool changed =
        decoder.sequence_parameters_size != 0 &&
        !std::equal(set.begin(), set.begin() + size, decoder.sequence_parameters.begin(),
                    decoder.sequence_parameters.begin() + decoder.sequence_parameters_size);
    std::copy(set.begin(), set.begin() + size, decoder.sequence_parameters.begin());
    decoder.sequence_parameters_size = size;
    return changed;
}

// The planes of `picture` as libswscale reads them: from the first row down, or, upside down,
// from the last row up.
struct source_planes {
    const std::uint8_t* data[AV_NUM_DATA_POINTERS] = {};
    int linesize[AV_NUM_DATA_POINTERS] = {};
};

source_planes planes_of(const AVFrame& picture, bool upside_down) {
    source_planes planes;
    const AVPixFmtDescriptor* format =
        av_pix_fmt_desc_get(static_cast<AVPixelFormat>(picture.format));
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS && picture.data[plane] != nullptr; ++plane) {
        planes.data[plane] = picture.data[plane];
        planes.linesize[plane] = picture.linesize[plane];
        if (!upside_down) continue;
        const bool chroma = plane == 1 || plane == 2;
        const int rows =
            chroma ? AV_CEIL_RSHIFT(picture.height, format->log2_chroma_h) : picture.height;
        planes.data[plane] += static_cast<std::ptrdiff_t>(rows - 1) * picture.linesize[plane];
        planes.linesize[plane] = -picture.linesize[plane];
    }
    return planes;
}

bool matches_source(const video_decoder& decoder, const AVFrame& picture) {
    return picture.width == decoder.source_width && picture.height == decoder.source_height &&
           picture.format == decoder.source_format;
}

}  // namespace

void init_decoder(video_decoder& decoder, int output_pixel_bytes) {
    route_ffmpeg_log();
    decoder.output_pixel_bytes = output_pixel_bytes;
    decoder.context = open_h264_decoder();
    decoder.picture = allocate_frame();
    decoder.incoming = allocate_frame();
    decoder.packet = allocate_packet();
}

bool decode_frame(video_decoder& decoder, const unsigned char* frame, int length,
                  unsigned char* output) {
    const auto packed_row_bytes = static_cast<std::size_t>(decoder.output_pixel_bytes) *
                                  static_cast<std::size_t>(std::max(decoder.view.width, 0));
    return decode_frame(decoder, frame, length, output, packed_row_bytes, false);
}

bool decode_frame(video_decoder& decoder, const unsigned char* frame, int length,
                  unsigned char* output, std::size_t output_row_bytes, bool upside_down) {
    if (sequence_parameters_changed(decoder, leading_sequence_parameters(frame, length))) {
        // libavcodec's H.264 decoder only ever raises the number of pictures it holds back,
        // so a stream that no longer reorders needs a decoder that has not seen the old one.
        // Should opening fail, the old decoder goes on.
        try {
            decoder.context = open_h264_decoder();
        } catch (...) {
        }
    }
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
    decoder_view& view = decoder.view;
    if (produced && !matches_source(decoder, picture)) {
        decoder.source_width = picture.width;
        decoder.source_height = picture.height;
        decoder.source_format = picture.format;
        // Nothing is reported from here: without a converter nothing is converted until a
        // picture of another size or a view change brings one.
        view.converter.reset();
        view.scaled.reset();
        try {
            if (view.width > 0) prepare_conversion(decoder, view);
        } catch (...) {
        }
    }
    if (!view.converter) return produced;
    const int row_bytes = static_cast<int>(output_row_bytes);
    if (view.scaled) {
        sws_scale(view.converter.get(), picture.data, picture.linesize, 0, picture.height,
                  view.scaled->data, view.scaled->linesize);
        convert_scaled(decoder, output, row_bytes, upside_down);
        return produced;
    }
    const source_planes source = planes_of(picture, upside_down);
    if (view.converted) {
        AVFrame& converted = *view.converted;
        sws_scale(view.converter.get(), source.data, source.linesize, 0, picture.height,
                  converted.data, converted.linesize);
        av_image_copy_plane(output, row_bytes, converted.data[0], converted.linesize[0],
                            decoder.output_pixel_bytes * view.width, view.height);
    } else {
        std::uint8_t* const target[1] = {output};
        sws_scale(view.converter.get(), source.data, source.linesize, 0, picture.height, target,
                  &row_bytes);
    }
    return produced;
}

bool converts_to_view(const video_decoder& decoder) {
    return decoder.view.converter != nullptr;
}

decoder_view prepare_decoder_view(const video_decoder& decoder, int view_width, int view_height) {
    decoder_view view;
    if (view_width <= 0 || view_height <= 0) return view;
    view.width = view_width;
    view.height = view_height;
    if (view_width < narrowest_direct_view)
        view.converted = allocate_picture(output_format(decoder), view_width, view_height);
    if (decoder.source_width > 0 && !prepare_conversion(decoder, view)) {
        throw std::runtime_error("cannot convert pictures of " +
                                 size_text(decoder.source_width, decoder.source_height) +
                                 " pixels to a view of " + size_text(view_width, view_height));
    }
    return view;
}

void use_decoder_view(video_decoder& decoder, decoder_view&& view) noexcept {
    decoder.view = std::move(view);
}

void resize_decoder_output(video_decoder& decoder, int view_width, int view_height) {
    use_decoder_view(decoder, prepare_decoder_view(decoder, view_width, view_height));
}

void free_decoder(video_decoder* decoder) {
    delete decoder;
}

}  // namespace livecam
