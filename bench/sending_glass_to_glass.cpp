// Glass-to-glass age of the shown picture: the test camera through an actor, livecam-relay on
// loopback and a viewer into Xvfb, read back from the window as each new picture first shows.
// Both modes in one run: the default and low latency (actor::reset_low_latency), the viewer
// running throughout and told nothing.
// Anchor, measured in the same run: the age of the actor's own local view (capture wait,
// encoding, pacing, scaling, drawing), which the remote picture can never beat.
// The parts: capture wait (local view with sending off), encoding + pacing (local view with
// sending on, minus that), the pictures the encoder and the decoder hold back (counted with
// the coding functions, at the picture interval measured here), and what remains (network,
// relay, reassembly, decoding, conversion, drawing).

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "coding/video_decoder.h"
#include "coding/video_encoder.h"
#include "livecam/actor.h"
#include "livecam/viewer.h"
#include "sending_measure.h"
#include "support/relay_process.h"
#include "support/x_server.h"

namespace {

using namespace livecam;
using namespace std::chrono_literals;

constexpr const char* relay_address = "127.0.7.200";
constexpr auto measured = 20s;
constexpr auto look_step = 3ms;

std::vector<double> sample(bench::age_sampler& pane, std::chrono::seconds length,
                           bench::age_sampler* other = nullptr) {
    const auto end = std::chrono::steady_clock::now() + length;
    while (std::chrono::steady_clock::now() < end) {
        pane.look();
        if (other != nullptr) other->look();
        std::this_thread::sleep_for(look_step);
    }
    return pane.take();
}

// Pictures the encoder takes in before it gives out the first, and pictures the decoder
// takes in before it shows the first.
std::pair<int, int> held_pictures(bool low_latency) {
    encoder_ptr encoder(new video_encoder{});
    decoder_ptr decoder(new video_decoder{});
    init_encoder(*encoder);
    set_low_latency(*encoder, low_latency);
    init_decoder(*decoder);
    resize_decoder_output(*decoder, 320, 240);
    std::vector<unsigned char> picture(320 * 240 * 3), coded(encoded_buffer_size),
        shown(320 * 240 * 3);
    int encoder_held = 0, decoder_held = 0;
    for (int frame = 0; frame < 30; ++frame) {
        paint_test_stamp(picture.data(), 320, 240, {static_cast<std::uint32_t>(frame), 0});
        const int length = encode_frame(*encoder, picture.data(), coded.data());
        if (length <= 0) {
            ++encoder_held;
            continue;
        }
        if (decode_frame(*decoder, coded.data(), length, shown.data())) break;
        ++decoder_held;
    }
    return {encoder_held, decoder_held};
}

struct mode_ages {
    std::vector<double> view_only;  // local view, sending off
    std::vector<double> local;      // local view while sending
    std::vector<double> remote;     // the viewer's picture
};

// With the actor viewing: the local view alone, then sending, both panes sampled.
mode_ages measure_mode(actor& sending, bench::age_sampler& local, bench::age_sampler& remote,
                       bool low_latency) {
    sending.stop_send();
    sending.reset_low_latency(low_latency);
    mode_ages ages;
    sample(local, 2s);
    ages.view_only = sample(local, 5s);
    sending.start_send();
    sample(local, 3s, &remote);
    remote.take();
    ages.local = sample(local, measured, &remote);
    ages.remote = remote.take();
    return ages;
}

// Prints one mode's figures; returns whether they meet its goals.
// A 95th percentile goal of 0 is none.
bool report(bool low_latency, const mode_ages& ages, double median_goal, double p95_goal) {
    const auto [encoder_held, decoder_held] = held_pictures(low_latency);
    const double glass = bench::percentile(ages.remote, 0.5);
    const double glass_p95 = bench::percentile(ages.remote, 0.95);
    const double anchor = bench::percentile(ages.local, 0.5);
    const double capture_wait = bench::percentile(ages.view_only, 0.5);
    const double interval = std::chrono::duration<double, std::milli>(measured).count() /
                            static_cast<double>(std::max<std::size_t>(ages.local.size(), 1));
    const double holding = (encoder_held + decoder_held) * interval;
    std::printf("%s mode\n", low_latency ? "low-latency" : "default");
    std::printf(
        "  glass to glass (remote view): median %.0f ms, 95th percentile %.0f ms, "
        "%zu pictures\n",
        glass, glass_p95, ages.remote.size());
    std::printf(
        "  anchor, local view while sending: median %.0f ms (%zu pictures); "
        "ratio %.2f\n",
        anchor, ages.local.size(), anchor > 0 ? glass / anchor : 0);
    std::printf("  pictures arrive every %.0f ms (%.1f a second)\n", interval, 1000 / interval);
    std::printf(
        "  parts: capture wait %.0f ms | encoding + pacing %.0f ms | encoder holds %d "
        "pictures (%.0f ms) | decoder holds %d pictures (%.0f ms) | network, relay, "
        "decoding, drawing %.0f ms\n",
        capture_wait, anchor - capture_wait, encoder_held, encoder_held * interval, decoder_held,
        decoder_held * interval, glass - anchor - holding);
    const bool met = glass <= median_goal && (p95_goal <= 0 || glass_p95 <= p95_goal);
    if (p95_goal > 0)
        std::printf("  goal: median at most %.0f ms, 95th percentile at most %.0f ms: %s\n",
                    median_goal, p95_goal, met ? "met" : "missed");
    else
        std::printf("  goal: median at most %.0f ms: %s\n", median_goal, met ? "met" : "missed");
    return met;
}

}  // namespace

int main() {
    test::use_x_server();
    const int camera = bench::test_camera_index();
    test::relay_process relay(relay_address, {"--stats", "0"});
    test::test_window window(640, 240);
    bench::age_sampler local(window, 0, 0, 320, 240), remote(window, 320, 0, 320, 240);

    actor sending(11);
    sending.reset_device_index(camera);
    sending.reset_send_destination(relay_address, nullptr);
    sending.reset_view_position(window.reference(), 0, 0, 320, 240);
    viewer showing(12);
    showing.reset_receive_destation(relay_address, nullptr);
    showing.reset_actor_id(11);
    showing.reset_view_positon(window.reference(), 320, 0, 320, 240);
    showing.start_view();

    sending.start_view();
    const mode_ages default_mode = measure_mode(sending, local, remote, false);
    const mode_ages low_latency_mode = measure_mode(sending, local, remote, true);
    bool met = report(false, default_mode, 700, 0);
    met = report(true, low_latency_mode, 100, 180) && met;
    std::printf("%s\n", met ? "all goals met" : "some goals missed");
    return 0;
}
