#include "coding/encoder_settings.h"

#include <stdexcept>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/opt.h>
}

namespace livecam {

namespace {

// libx264 options without an AVCodecContext field of their own. Deblocking stays on at
// strength 0:0. There is neither a global header nor access-unit delimiters, and GOPs are
// closed, so every key frame is an IDR picture that starts with its sequence parameter set
// (00 00 00 01 67), where a receiver can resume after a loss. libx264 keeps its reports to
// itself.
constexpr const char* common_options =
    "qp=34:b-adapt=1:b-pyramid=normal:mixed-refs=1:fast-pskip=1:deblock=0,0:"
    "open-gop=0:aud=0:log=-1";

// Light analysis for low-end processors: CAVLC, diamond motion search, quick sub-pixel
// refinement, no trellis, only 4x4 intra partitions, no 8x8 transform, no weighted
// prediction, spatial direct prediction.
constexpr const char* weak_options =
    "cabac=0:8x8dct=0:weightb=0:weightp=0:me=dia:subme=2:trellis=0:partitions=i4x4:"
    "direct=spatial";

// Full analysis: CABAC, uneven multi-hexagon search, sub-pixel refinement 7 (which also
// makes the rate-distortion mode decision in B-frames that older x264 switched on with
// b-rdo), trellis in every mode decision, every partition size, weighted B prediction, the
// 8x8 transform, direct prediction chosen automatically.
constexpr const char* strong_options =
    "cabac=1:8x8dct=1:weightb=1:me=umh:subme=7:trellis=2:partitions=all:direct=auto";

// What x264 calls zero latency, within one encoding thread: no B-frames, no lookahead for
// frame types or rate control, and constant frame rate, which spares the picture x264 holds
// back to derive time stamps for variable rate. Every other setting stays.
constexpr const char* low_latency_options =
    "bframes=0:rc-lookahead=0:sync-lookahead=0:force-cfr=1";

}  // namespace

codec_context_ptr open_h264_encoder(bool weak_profile, bool low_latency) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) throw std::runtime_error("the H.264 encoder libx264 is missing from libavcodec");
    codec_context_ptr context{avcodec_alloc_context3(codec)};
    if (!context) throw std::runtime_error("cannot allocate the H.264 encoder's context");

    context->time_base = AVRational{1, 10};
    context->framerate = AVRational{10, 1};
    context->width = coded_width;
    context->height = coded_height;
    context->gop_size = 10;
    context->keyint_min = 5;
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    context->flags = AV_CODEC_FLAG_LOOP_FILTER;
    context->max_b_frames = low_latency ? 0 : 3;
    context->refs = 5;
    context->thread_count = 1;

    std::string options =
        std::string(common_options) + ":" + (weak_profile ? weak_options : strong_options);
    if (low_latency) options += std::string(":") + low_latency_options;
    if (av_opt_set(context->priv_data, "x264-params", options.c_str(), 0) < 0) {
        throw std::runtime_error("the H.264 encoder libx264 does not take its options");
    }
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        throw std::runtime_error("cannot open the H.264 encoder libx264");
    }
    return context;
}

}  // namespace livecam
