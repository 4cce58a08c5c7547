// encode_frame's CPU time per picture for both profiles, in the default and in the
// low-latency mode, against bare libavcodec + libx264 with the same settings fed ready YUV420P
// pictures, and heap allocations per picture. Beside it, the BGR24 to YUV420P conversion alone,
// through libyuv as the encoder does it and through libswscale.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "coding/bgr_to_yuv420p.h"
#include "coding/encoder_settings.h"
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

constexpr int picture_count = 300;
constexpr int rounds = 5;
constexpr double goal_ratio = 1.05;

using picture_set = std::vector<std::vector<unsigned char>>;

// A colour gradient drifting a pixel a picture, with grain of +-12 on every byte.
picture_set noisy_gradient_pictures() {
    picture_set pictures;
    std::uint32_t state = 12345;
    for (int index = 0; index < picture_count; ++index) {
        std::vector<unsigned char> picture(coded_width * coded_height * 3);
        for (int row = 0; row < coded_height; ++row) {
            for (int column = 0; column < coded_width; ++column) {
                unsigned char* pixel = &picture[(row * coded_width + column) * 3];
                const int base[3] = {(column + index) % coded_width * 255 / coded_width,
                                     row * 255 / coded_height, 128};
                for (int channel = 0; channel < 3; ++channel) {
                    state = state * 1664525u + 1013904223u;
                    const int grain = static_cast<int>(state >> 27) - 16;
                    pixel[channel] = static_cast<unsigned char>(
                        std::clamp(base[channel] + grain * 3 / 4, 0, 255));
                }
            }
        }
        pictures.push_back(std::move(picture));
    }
    return pictures;
}

picture_set synthetic_pictures() {
    picture_set pictures;
    for (int index = 0; index < picture_count; ++index) {
        pictures.push_back(test::synthetic_picture(index));
    }
    return pictures;
}

// The same pictures converted to YUV420P beforehand, outside the timing.
std::vector<frame_ptr> to_yuv420p(const picture_set& pictures) {
    converter_ptr converter{sws_getContext(coded_width, coded_height, AV_PIX_FMT_BGR24, coded_width,
                                           coded_height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                           nullptr, nullptr)};
    std::vector<frame_ptr> frames;
    for (const auto& picture : pictures) {
        frame_ptr frame = allocate_picture(AV_PIX_FMT_YUV420P, coded_width, coded_height);
        const std::uint8_t* const source[1] = {picture.data()};
        const int stride[1] = {3 * coded_width};
        sws_scale(converter.get(), source, stride, 0, coded_height, frame->data, frame->linesize);
        frames.push_back(std::move(frame));
    }
    return frames;
}

double mean(const std::vector<double>& values) {
    double total = 0;
    for (const double value : values) total += value;
    return total / static_cast<double>(values.size());
}

struct timings {
    double ours;  // milliseconds per picture through encode_frame
    double bare;  // milliseconds per picture through the bare anchor
    long allocations;
};

// Our path (BGR24 pictures through encode_frame) and the anchor (bare libavcodec + libx264
// with identical settings on the same pictures ready in YUV420P), picture by picture in
// turn. Each round starts both encoders afresh, so that every round does the same work on
// every picture; each picture's time is its least over the rounds, which drops what other
// work on the machine took from it in some round.
timings time_encoders(bool weak_profile, bool low_latency, const picture_set& pictures,
                      const std::vector<frame_ptr>& frames) {
    std::vector<double> ours(pictures.size(), 1e9);
    std::vector<double> bare(pictures.size(), 1e9);
    long allocations = 0;
    for (int round = 0; round < rounds; ++round) {
        encoder_ptr encoder(new video_encoder{});
        init_encoder(*encoder, weak_profile);
        set_low_latency(*encoder, low_latency);
        std::vector<unsigned char> output(encoded_buffer_size);
        codec_context_ptr context = open_h264_encoder(weak_profile, low_latency);
        packet_ptr packet = allocate_packet();
        long round_allocations = 0;
        for (std::size_t index = 0; index < pictures.size(); ++index) {
            const long allocations_before = allocation_count();
            const double start = cpu_milliseconds();
            encode_frame(*encoder, pictures[index].data(), output.data());
            const double ours_done = cpu_milliseconds();
            round_allocations += allocation_count() - allocations_before;

            frames[index]->pts = static_cast<std::int64_t>(index);
            const double bare_start = cpu_milliseconds();
            avcodec_send_frame(context.get(), frames[index].get());
            while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
                av_packet_unref(packet.get());
            }
            const double bare_done = cpu_milliseconds();
            ours[index] = std::min(ours[index], ours_done - start);
            bare[index] = std::min(bare[index], bare_done - bare_start);
        }
        allocations = std::max(allocations, round_allocations);
    }
    return {mean(ours), mean(bare), allocations};
}

// The conversion alone, milliseconds per picture: through libyuv as encode_frame does it, and
// through libswscale (bicubic, as before libyuv), picture by picture in turn, each picture's
// time its least over the rounds.
std::pair<double, double> time_conversions(const picture_set& pictures) {
    frame_ptr frame = allocate_picture(AV_PIX_FMT_YUV420P, coded_width, coded_height);
    converter_ptr converter{sws_getContext(coded_width, coded_height, AV_PIX_FMT_BGR24, coded_width,
                                           coded_height, AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr,
                                           nullptr, nullptr)};
    std::vector<unsigned char> work(conversion_work_size(coded_width));
    std::vector<double> libyuv(pictures.size(), 1e9);
    std::vector<double> libswscale(pictures.size(), 1e9);
    for (int round = 0; round < rounds; ++round) {
        for (std::size_t index = 0; index < pictures.size(); ++index) {
            const unsigned char* picture = pictures[index].data();
            const double start = cpu_milliseconds();
            convert_bgr24_to_yuv420p(picture, coded_width, coded_height, *frame, work.data());
            const double libyuv_done = cpu_milliseconds();
            const std::uint8_t* const source[1] = {picture};
            const int stride[1] = {3 * coded_width};
            sws_scale(converter.get(), source, stride, 0, coded_height, frame->data,
                      frame->linesize);
            libyuv[index] = std::min(libyuv[index], libyuv_done - start);
            libswscale[index] = std::min(libswscale[index], cpu_milliseconds() - libyuv_done);
        }
    }
    return {mean(libyuv), mean(libswscale)};
}

bool measure(const char* picture_name, const picture_set& pictures) {
    const std::vector<frame_ptr> frames = to_yuv420p(pictures);
    const auto [libyuv, libswscale] = time_conversions(pictures);
    std::printf(
        "BGR24 to YUV420P conversion alone, %-15s: libyuv %6.3f ms/picture, libswscale %6.3f "
        "ms/picture\n",
        picture_name, libyuv, libswscale);
    bool within_goal = true;
    for (const bool low_latency : {false, true}) {
        for (const bool weak_profile : {true, false}) {
            const auto [ours, bare, allocations] =
                time_encoders(weak_profile, low_latency, pictures, frames);
            const double ratio = ours / bare;
            within_goal = within_goal && ratio <= goal_ratio && allocations == 0;
            std::printf(
                "encode_frame %-6s profile%s, %-15s: %6.2f ms/picture, bare libx264 on YUV420P "
                "%6.2f ms/picture, ratio %.3f (goal <= %.2f); heap allocations per picture "
                "%.2f\n",
                weak_profile ? "weak" : "strong", low_latency ? " low latency" : "", picture_name,
                ours, bare, ratio, goal_ratio, static_cast<double>(allocations) / picture_count);
        }
    }
    return within_goal;
}

}  // namespace
}  // namespace livecam::bench

int main() {
    using namespace livecam::bench;
    std::printf("%d pictures of 320 x 240, each timed at its best of %d rounds, process CPU time\n",
                picture_count, rounds);
    bool within_goal = measure("test pattern", synthetic_pictures());
    within_goal = measure("noisy gradient", noisy_gradient_pictures()) && within_goal;
    std::printf("%s\n", within_goal ? "all within goal" : "some figures miss their goal");
    return 0;
}
