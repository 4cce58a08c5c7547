// CPU time per second of video of the sending process (an actor sending the test camera at
// 10 fps, no local view) and of the receiving process (a viewer drawing it into Xvfb), each a
// process of its own, through livecam-relay on loopback.
// Anchor, measured in the same run: bare encoding of the test camera's pictures with the
// encoder's two profiles, and decoding them, in this process.

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture/test_camera/test_pattern_camera.h"
#include "coding/video_decoder.h"
#include "coding/video_encoder.h"
#include "livecam/actor.h"
#include "livecam/viewer.h"
#include "sending_measure.h"
#include "support/child_process.h"
#include "support/relay_process.h"
#include "support/x_server.h"
#include "thread_cpu.h"

extern char** environ;

namespace {

using namespace livecam;
using namespace std::chrono_literals;

// A loopback address of its own for this benchmark's relay; the children reach it through the same
// constant.
constexpr const char* relay_address = "127.0.7.201";
constexpr int actor_id = 21;
// Turns the cost of one picture into the cost of a second of video in bare_coding_cost.
constexpr int frames_per_second = 10;
// Time for the children to start, connect and pass the encoder's start before CPU is sampled.
constexpr auto warm_up = 3s;
constexpr auto measured = 10s;

// Sleeps until SIGTERM or SIGINT arrives. sigwait needs these signals blocked beforehand, which
// block_termination does.
void wait_for_termination() {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    int signal = 0;
    sigwait(&ending, &signal);
}

// Must run before the actor or viewer makes threads. Otherwise a thread without the mask could
// take the signal's default action and end the process before sigwait sees it.
void block_termination() {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);  // inherited by every thread made after
}

// Child role "--send": sends the test camera with no local view until it is told to end.
int run_sender() {
    block_termination();
    actor sending(actor_id);
    sending.reset_device_index(bench::test_camera_index());
    sending.reset_send_destination(relay_address, nullptr);
    sending.start_send();
    wait_for_termination();
    return 0;
}

int run_viewer() {
    test::test_window window(320, 240);  // before blocking: the X server must not inherit it
    block_termination();
    // The viewer takes the next id and watches actor_id's stream.
    viewer showing(actor_id + 1);
    showing.reset_receive_destation(relay_address, nullptr);
    showing.reset_actor_id(actor_id);
    showing.reset_view_positon(window.reference(), 0, 0, 320, 240);
    showing.start_view();
    wait_for_termination();
    return 0;
}

// CPU milliseconds per second of video for encoding (one profile) and decoding the
// test pictures.
std::pair<double, double> bare_coding_cost(bool weak_profile) {
    encoder_ptr encoder(new video_encoder{});
    decoder_ptr decoder(new video_decoder{});
    init_encoder(*encoder, weak_profile);
    init_decoder(*decoder);
    resize_decoder_output(*decoder, 320, 240);
    // Encoding cost is averaged over all 200 pictures fed in, decoding cost over the coded
    // pictures that came out. For example, 400 ms for 200 pictures is 2 ms a picture, or 20 ms per
    // second at 10 fps.
    constexpr int pictures = 200;
    std::vector<std::vector<unsigned char>> coded;
    std::vector<unsigned char> picture(320 * 240 * 3), output(encoded_buffer_size),
        shown(320 * 240 * 3);
    const double encode_start = bench::cpu_milliseconds();
    for (int frame = 0; frame < pictures; ++frame) {
        paint_test_pattern(picture.data(), static_cast<std::uint32_t>(frame));
        paint_test_stamp(picture.data(), 320, 240, {static_cast<std::uint32_t>(frame), 0});
        const int length = encode_frame(*encoder, picture.data(), output.data());
        // A length of 0 or less means the encoder gave nothing out yet; only real output is kept
        // for decoding.
        if (length > 0) coded.emplace_back(output.begin(), output.begin() + length);
    }
    const double encode_ms = bench::cpu_milliseconds() - encode_start;
    const double decode_start = bench::cpu_milliseconds();
    for (const auto& frame : coded)
        decode_frame(*decoder, frame.data(), static_cast<int>(frame.size()), shown.data());
    const double decode_ms = bench::cpu_milliseconds() - decode_start;
    return {encode_ms / pictures * frames_per_second,
            decode_ms / static_cast<double>(coded.size()) * frames_per_second};
}

}  // namespace

int main(int argc, char** argv) {
    // The same executable serves as both children, chosen by its argument; run with no argument,
    // it runs the measurement.
    if (argc == 2 && std::strcmp(argv[1], "--send") == 0) return run_sender();
    if (argc == 2 && std::strcmp(argv[1], "--view") == 0) return run_viewer();

    test::relay_process relay(relay_address, {"--stats", "0"});
    // Lets each child start this very binary.
    const std::string self = "/proc/self/exe";
    test::child_process sender({self, "--send"});
    test::child_process receiver({self, "--view"});
    std::this_thread::sleep_for(warm_up);
    const std::map<long, double> threads_start = bench::thread_cpu_ms(sender.pid());
    const double sender_start = bench::process_cpu_ms(sender.pid());
    const double receiver_start = bench::process_cpu_ms(receiver.pid());
    std::this_thread::sleep_for(measured);
    const double seconds = std::chrono::duration<double>(measured).count();
    // CPU milliseconds per wall second. Dividing by 10 gives a percentage of one core, since 1000
    // ms/s is 100 %.
    const double sender_ms = (bench::process_cpu_ms(sender.pid()) - sender_start) / seconds;
    const double receiver_ms = (bench::process_cpu_ms(receiver.pid()) - receiver_start) / seconds;
    const std::map<long, double> threads_end = bench::thread_cpu_ms(sender.pid());
    // The children end before the bare coding runs, so they do not share the CPU with it.
    sender.terminate();
    receiver.terminate();

    const bool weak_here = is_weak_cpu();
    const auto [weak_encode, weak_decode] = bare_coding_cost(true);
    const auto [strong_encode, strong_decode] = bare_coding_cost(false);
    // The anchor uses the profile this machine picks.
    const double encode_here = weak_here ? weak_encode : strong_encode;
    const double decode_here = weak_here ? weak_decode : strong_decode;

    std::printf("profile on this machine: %s\n", weak_here ? "weak" : "strong");
    std::printf(
        "sending process:   %.1f ms CPU per second (%.1f %% of one core); anchor bare "
        "encoding %.1f ms/s; ratio %.2f\n",
        sender_ms, sender_ms / 10, encode_here, sender_ms / encode_here);
    std::printf("  its threads, in the order they were made:");
    // Threads that began after the first snapshot have no start time and are left out.
    for (const auto& [id, end_ms] : threads_end) {
        const auto started = threads_start.find(id);
        if (started != threads_start.end())
            std::printf(" %.1f", (end_ms - started->second) / seconds);
    }
    std::printf(" ms/s\n");
    std::printf(
        "receiving process: %.1f ms CPU per second (%.1f %% of one core); anchor bare "
        "decoding %.1f ms/s; ratio %.2f\n",
        receiver_ms, receiver_ms / 10, decode_here, receiver_ms / decode_here);
    // Estimates the sender on the weak profile by swapping this machine's encoding cost for the
    // weak one. For example, 60 ms/s sent, 40 encoding here and 15 weak gives 35 ms/s, or 3.5 %.
    std::printf(
        "bare encoding per second of video: weak profile %.1f ms, strong profile "
        "%.1f ms; sending process with the weak profile about %.1f ms/s (%.1f %%)\n",
        weak_encode, strong_encode, sender_ms - encode_here + weak_encode,
        (sender_ms - encode_here + weak_encode) / 10);
    // 5 % of one core is 50 ms/s; the sender is judged by its weak-profile estimate.
    std::printf("goal: each under 5 %% of one core: %s\n",
                sender_ms - encode_here + weak_encode < 50 && receiver_ms < 50 ? "met" : "missed");
    return 0;
}
