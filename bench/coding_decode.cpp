// decode_frame's CPU time per picture with conversion to a 640 x 480 view, against bare
// libavcodec decoding plus the same bicubic conversion, and heap allocations per picture.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "coding/video_decoder.h"
#include "coding/video_encoder.h"
#include "coding_measure.h"
#include "support/synthetic_picture.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

namespace livecam::bench {
namespace {

// Every round decodes the same 300 coded pictures, which are encoded once up front by
// encode_test_pattern.
constexpr int picture_count = 300;
constexpr int rounds = 3;
constexpr int view_width = 640;
constexpr int view_height = 480;
// Our time may exceed the anchor's by at most 5 percent: a bare 2.000 ms/picture allows up to
// 2.100 ms/picture.
constexpr double goal_ratio = 1.05;

using coded_stream = std::vector<std::vector<unsigned char>>;

// Pictures for which encode_frame returns zero or a negative size are left out, so frames.size()
// can be below picture_count; main prints and divides by frames.size() for that reason.
coded_stream encode_test_pattern() {
    video_encoder* encoder = new video_encoder{};
    init_encoder(*encoder, true);
    // One output buffer is reused for every picture, and each picture's bytes are copied out into
    // their own vector.
    std::vector<unsigned char> output(encoded_buffer_size);
    coded_stream frames;
    for (int index = 0; index < picture_count; ++index) {
        const std::vector<unsigned char> picture = test::synthetic_picture(index);
        const int size = encode_frame(*encoder, picture.data(), output.data());
        if (size > 0) frames.emplace_back(output.begin(), output.begin() + size);
    }
    free_encoder(encoder);
    return frames;
}

// Our path. Returns milliseconds per coded frame.
double time_decode_frame(const coded_stream& frames, long& allocations) {
    video_decoder* decoder = new video_decoder{};
    init_decoder(*decoder);
    // The decoder is created and sized before the timing and counting start, so its setup is left
    // out of both; output then needs 640 x 480 x 3 = 921600 bytes.
    resize_decoder_output(*decoder, view_width, view_height);
    std::vector<unsigned char> output(view_width * view_height * 3);
    const long allocations_before = allocation_count();
    // This is the process's CPU time, so work done on any decoding threads is counted as well as
    // this thread's.
    const double start = cpu_milliseconds();
    for (const auto& frame : frames) {
        decode_frame(*decoder, frame.data(), static_cast<int>(frame.size()), output.data());
    }
    const double elapsed = cpu_milliseconds() - start;
    allocations = allocation_count() - allocations_before;
    free_decoder(decoder);
    // The time is divided by the number of coded frames fed in, not by the number of pictures
    // decoded.
    return elapsed / static_cast<double>(frames.size());
}

// The anchor: bare send/receive decoding and one bicubic conversion per decoded picture.
double time_bare_decoder(const coded_stream& frames) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    codec_context_ptr context{avcodec_alloc_context3(codec)};
    avcodec_open2(context.get(), codec, nullptr);
    frame_ptr picture = allocate_frame();
    packet_ptr packet = allocate_packet();
    // The converter is made at the first decoded picture, because the source size and pixel format
    // are known only then.
    converter_ptr converter;
    std::vector<unsigned char> output(view_width * view_height * 3);
    std::uint8_t* const target[1] = {output.data()};
    // Packed BGR24 rows: 3 x 640 = 1920 bytes each.
    const int target_stride[1] = {3 * view_width};
    const double start = cpu_milliseconds();
    for (const auto& frame : frames) {
        packet->data = const_cast<std::uint8_t*>(frame.data());
        packet->size = static_cast<int>(frame.size());
        avcodec_send_packet(context.get(), packet.get());
        // Drains every picture the packet completed; any non-zero result, including "needs more
        // input", ends the loop.
        while (avcodec_receive_frame(context.get(), picture.get()) == 0) {
            if (!converter) {
                converter.reset(sws_getContext(picture->width, picture->height,
                                               static_cast<AVPixelFormat>(picture->format),
                                               view_width, view_height, AV_PIX_FMT_BGR24,
                                               SWS_BICUBIC, nullptr, nullptr, nullptr));
            }
            sws_scale(converter.get(), picture->data, picture->linesize, 0, picture->height, target,
                      target_stride);
        }
    }
    const double elapsed = cpu_milliseconds() - start;
    // Detaches the borrowed coded bytes, so the packet no longer points into frames when it is
    // released.
    packet->data = nullptr;
    packet->size = 0;
    return elapsed / static_cast<double>(frames.size());
}

}  // namespace
}  // namespace livecam::bench

int main() {
    using namespace livecam::bench;
    const coded_stream frames = encode_test_pattern();
    double ours = 1e9;
    double bare = 1e9;
    long allocations = 0;
    for (int round = 0; round < rounds; ++round) {
        long round_allocations = 0;
        // The best time over the rounds is kept, but the worst allocation count.
        ours = std::min(ours, time_decode_frame(frames, round_allocations));
        allocations = std::max(allocations, round_allocations);
        bare = std::min(bare, time_bare_decoder(frames));
    }
    const double ratio = ours / bare;
    std::printf(
        "decode_frame into %d x %d, %zu coded pictures of the test pattern, best of %d rounds:\n"
        "  %.3f ms/picture, bare decoding + bicubic conversion %.3f ms/picture, ratio %.3f "
        "(goal <= %.2f); heap allocations per picture %.2f\n",
        view_width, view_height, frames.size(), rounds, ours, bare, ratio, goal_ratio,
        static_cast<double>(allocations) / static_cast<double>(frames.size()));
    // Within goal needs both the ratio at or under 1.05 and no allocation in any round.
    std::printf("%s\n",
                ratio <= goal_ratio && allocations == 0 ? "within goal" : "misses its goal");
    return 0;
}
