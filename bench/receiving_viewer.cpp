// Viewer figures, each beside an anchor measured in the same run:
//  - CPU time of a viewer per second of video at 10 fps into a 640 x 480 rectangle (decode,
//    convert, draw), against bare libavcodec + libswscale doing the decode and conversion of
//    the same frames, and beside bare decoding with the viewer's own conversion (libswscale
//    scaling, libyuv converting), which leaves what the viewer adds to its library work;
//  - time from start_view to the first drawn picture when joining a running stream through
//    the relay, against a bare receiver's time to its first accepted frame.
// The stream comes from a second process (this program with --send), so that the CPU time
// of this process is the viewer's alone; viewer and anchor take turns while it runs.

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <libyuv/convert_argb.h>

#include "coding/video_encoder.h"
#include "ffmpeg/ffmpeg_handles.h"
#include "livecam/viewer.h"
#include "support/child_process.h"
#include "support/deadline.h"
#include "support/relay_process.h"
#include "support/stream_source.h"
#include "support/test_picture.h"
#include "support/x_server.h"
#include "thread_cpu.h"
#include "transport/receiver.h"

namespace {

using namespace livecam::test;
using std::chrono::steady_clock;

constexpr const char* relay_address = "127.0.5.200";
constexpr int actor_id = 9;
constexpr int view_width = 640;
constexpr int view_height = 480;
constexpr int join_rounds = 10;
constexpr int cpu_rounds = 5;

double cpu_ms(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double ms_since(steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// --send: stream the test picture to the relay until SIGTERM.
int send_until_terminated(const char* address) {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);  // inherited by the stream's thread
    stream_source stream(address, actor_id);
    int signal = 0;
    sigwait(&ending, &signal);
    return 0;
}

std::vector<std::vector<unsigned char>> encode_test_frames(int count) {
    livecam::encoder_ptr encoder(new livecam::video_encoder{});
    livecam::init_encoder(*encoder);
    std::vector<unsigned char> picture(picture_width * picture_height * 3);
    std::vector<unsigned char> coded(livecam::encoded_buffer_size);
    std::vector<std::vector<unsigned char>> frames;
    for (int index = 0; static_cast<int>(frames.size()) < count; ++index) {
        paint_test_picture(picture.data(), index);
        const int length = livecam::encode_frame(*encoder, picture.data(), coded.data());
        if (length > 0) frames.emplace_back(coded.begin(), coded.begin() + length);
    }
    return frames;
}

// How the bare decoding converts to the view size: libswscale alone, or libswscale scaling
// into YUV 4:2:2 and libyuv converting that to BGRA, as the viewer does.
enum class conversion { libswscale, libswscale_and_libyuv };

// Thread CPU ms per frame of plain libavcodec decoding and conversion to the view size in
// `format`, the least work a viewer can do. With a pause between frames, they come at the rate
// the viewer gets them, with the caches and clock speed such a rate leaves; without, one after
// the other.
double bare_decode_ms_per_frame(const std::vector<std::vector<unsigned char>>& frames,
                                std::chrono::milliseconds pause, AVPixelFormat format,
                                conversion how = conversion::libswscale) {
    const bool two_steps = how == conversion::libswscale_and_libyuv;
    livecam::codec_context_ptr context(
        avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
    avcodec_open2(context.get(), context->codec, nullptr);
    const livecam::packet_ptr packet = livecam::allocate_packet();
    const livecam::frame_ptr picture = livecam::allocate_frame();
    livecam::converter_ptr converter;
    const int pixel_bytes = format == AV_PIX_FMT_BGR24 ? 3 : 4;
    std::vector<unsigned char> output(view_width * view_height * pixel_bytes);
    const livecam::frame_ptr scaled =
        livecam::allocate_picture(AV_PIX_FMT_YUV422P, view_width, view_height);

    double cpu = 0;
    for (const auto& frame : frames) {
        std::this_thread::sleep_for(pause);
        const double frame_start = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
        packet->data = const_cast<unsigned char*>(frame.data());
        packet->size = static_cast<int>(frame.size());
        avcodec_send_packet(context.get(), packet.get());
        while (avcodec_receive_frame(context.get(), picture.get()) == 0) {
            if (!converter)
                converter.reset(sws_getContext(picture->width, picture->height, AV_PIX_FMT_YUV420P,
                                               view_width, view_height,
                                               two_steps ? AV_PIX_FMT_YUV422P : format, SWS_BICUBIC,
                                               nullptr, nullptr, nullptr));
            if (two_steps) {
                sws_scale(converter.get(), picture->data, picture->linesize, 0, picture->height,
                          scaled->data, scaled->linesize);
                libyuv::I422ToARGB(scaled->data[0], scaled->linesize[0], scaled->data[1],
                                   scaled->linesize[1], scaled->data[2], scaled->linesize[2],
                                   output.data(), view_width * pixel_bytes, view_width,
                                   view_height);
            } else {
                unsigned char* planes[] = {output.data()};
                const int strides[] = {view_width * pixel_bytes};
                sws_scale(converter.get(), picture->data, picture->linesize, 0, picture->height,
                          planes, strides);
            }
            av_frame_unref(picture.get());
        }
        cpu += cpu_ms(CLOCK_THREAD_CPUTIME_ID) - frame_start;
    }
    return cpu / static_cast<double>(frames.size());
}

// Process CPU ms per second of a viewer drawing the running stream at 640 x 480; prints
// each thread's share.
double viewer_cpu_ms_per_second() {
    test_window window(view_width, view_height);
    viewer shown(1);
    shown.reset_receive_destation(relay_address, "");
    shown.reset_actor_id(actor_id);
    shown.reset_view_positon(window.reference(), 0, 0, view_width, view_height);
    shown.start_view();
    if (!wait_until([&] { return shows_test_picture(window, 0, 0, view_width, view_height); }))
        throw std::runtime_error("the viewer drew no picture");
    const auto start = steady_clock::now();
    const double cpu_start = cpu_ms(CLOCK_PROCESS_CPUTIME_ID);
    const std::map<long, double> threads_start = livecam::bench::thread_cpu_ms(getpid());
    const std::map<long, long> sleeps_start = livecam::bench::thread_sleeps(getpid());
    std::this_thread::sleep_for(std::chrono::seconds(5));  // the measured period
    const double cpu = cpu_ms(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
    const double seconds = ms_since(start) / 1e3;
    std::printf("  threads of the viewing process, in the order they were made:");
    for (const auto& [id, end_ms] : livecam::bench::thread_cpu_ms(getpid())) {
        const auto started = threads_start.find(id);
        std::printf(" %.1f",
                    (end_ms - (started != threads_start.end() ? started->second : 0)) / seconds);
    }
    std::printf(" ms/s (ticks of 10 ms);\n    times each went to sleep per picture:");
    for (const auto& [id, end_count] : livecam::bench::thread_sleeps(getpid())) {
        const auto started = sleeps_start.find(id);
        const long count = end_count - (started != sleeps_start.end() ? started->second : 0);
        std::printf(" %.1f", static_cast<double>(count) / (seconds * 10));
    }
    std::printf("\n");
    return cpu / seconds;
}

double viewer_join_ms(int id) {
    test_window window(picture_width, picture_height);
    viewer shown(id);
    shown.reset_receive_destation(relay_address, "");
    shown.reset_actor_id(actor_id);
    shown.reset_view_positon(window.reference(), 0, 0, picture_width, picture_height);
    const auto start = steady_clock::now();
    shown.start_view();
    if (!wait_until([&] { return shows_test_picture(window, 0, 0, picture_width, picture_height); },
                    std::chrono::seconds(10), std::chrono::milliseconds(1)))
        throw std::runtime_error("the viewer drew no picture");
    return ms_since(start);
}

double receiver_join_ms(int id) {
    livecam::receiver bare(id);
    std::atomic<bool> got_frame{false};
    bare.set_frame_callback([&](unsigned char*, int) { got_frame = true; });
    bare.set_actor_id(actor_id);
    bare.reset_destination(relay_address);
    const auto start = steady_clock::now();
    bare.start();
    if (!wait_until([&] { return got_frame.load(); }, std::chrono::seconds(10),
                    std::chrono::milliseconds(1)))
        throw std::runtime_error("the receiver got no frame");
    const double waited = ms_since(start);
    bare.stop();
    return waited;
}

std::string own_path() {
    std::string path(4096, '\0');
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    path.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == "--send") return send_until_terminated(argv[2]);

    // The anchor converts into the pixels the viewer draws (blue, green, red, alpha: what an
    // X11 window of the usual visual takes); converting into BGR24 is shown beside it.
    const auto frames = encode_test_frames(50);
    const auto paced = std::chrono::milliseconds(100);

    use_x_server();
    // Every join round leaves a viewer and a receiver subscribed from this one address until
    // their consent lapses, more than the relay's default per-source limit.
    relay_process relay(relay_address, {"--stats", "0", "--max-viewers-per-source",
                                        std::to_string(4 * join_rounds)});
    child_process stream({own_path(), "--send", relay_address});
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));  // a key frame at the relay

    // Viewer and anchor take turns while the stream runs, so that both share the machine with
    // the sending process, the relay and the X server; the medians are compared.
    std::vector<double> viewer_rounds, anchor_rounds, own_conversion_rounds;
    for (int round = 0; round < cpu_rounds; ++round) {
        viewer_rounds.push_back(viewer_cpu_ms_per_second());
        anchor_rounds.push_back(10 * bare_decode_ms_per_frame(frames, paced, AV_PIX_FMT_BGRA));
        own_conversion_rounds.push_back(
            10 * bare_decode_ms_per_frame(frames, paced, AV_PIX_FMT_BGRA,
                                          conversion::libswscale_and_libyuv));
    }
    const double back_to_back_ms =
        bare_decode_ms_per_frame(frames, std::chrono::milliseconds(0), AV_PIX_FMT_BGRA);
    const double bare_bgr24_ms = bare_decode_ms_per_frame(frames, paced, AV_PIX_FMT_BGR24);
    const double viewer_ms = median(viewer_rounds);
    const double anchor_ms = median(anchor_rounds);
    const double own_conversion_ms = median(own_conversion_rounds);
    std::printf(
        "viewer CPU at 10 fps into %dx%d: %.1f ms per second (%.2f ms per frame), "
        "median of %d rounds:",
        view_width, view_height, viewer_ms, viewer_ms / 10, cpu_rounds);
    for (const double round : viewer_rounds) std::printf(" %.1f", round);
    std::printf(
        "\n  anchor, bare decode + convert at 10 fps: %.1f ms per second (%.2f ms per "
        "frame), median of rounds:",
        anchor_ms, anchor_ms / 10);
    for (const double round : anchor_rounds) std::printf(" %.1f", round);
    std::printf("\n  (%.2f ms per frame back to back; %.2f ms per frame into BGR24)\n",
                back_to_back_ms, bare_bgr24_ms);
    std::printf("  ratio: %.2f (goal at most 1.2)\n", viewer_ms / anchor_ms);
    std::printf(
        "  bare decode + the viewer's conversion (libswscale scaling, libyuv to BGRA) at 10 "
        "fps: %.1f ms per second, median of rounds:",
        own_conversion_ms);
    for (const double round : own_conversion_rounds) std::printf(" %.1f", round);
    std::printf("\n  viewer over it: %.2f (what the viewer adds: receiving, drawing, waking)\n",
                viewer_ms / own_conversion_ms);
    std::fflush(stdout);  // the figures stand even if joining fails below

    std::vector<double> viewer_joins, receiver_joins;
    for (int round = 0; round < join_rounds; ++round) {
        viewer_joins.push_back(viewer_join_ms(100 + round));
        receiver_joins.push_back(receiver_join_ms(200 + round));
    }
    std::printf(
        "start_view to first drawn picture (instant join, %d rounds): median %.1f ms, "
        "min %.1f, max %.1f\n",
        join_rounds, median(viewer_joins),
        *std::min_element(viewer_joins.begin(), viewer_joins.end()),
        *std::max_element(viewer_joins.begin(), viewer_joins.end()));
    std::printf("  anchor, bare receiver start to first frame: median %.1f ms\n",
                median(receiver_joins));
    std::printf("  ratio: %.2f\n", median(viewer_joins) / median(receiver_joins));
    return 0;
}
