// Attacks on livecam-relay from an open network, each against the real relay program on
// loopback with a real stream; "shown" means a new test stamp read back from a viewer's Xvfb
// window. Forged source addresses come from a raw socket (root).
//  1. One view request from a fresh port, and one forged with a victim's address: the bytes
//     sent back before the endpoint answers the challenge, with the test stream's key frame
//     cached and with a 240 KB one. Anchor: the relay run with --unvalidated-viewers.
//  2. 1,100 forged view requests a second plus 1,100 a second from the ports of one address,
//     which answer their challenges, for 10 s: pictures a validated viewer shows in each
//     second. Anchor: the same viewer just before.
//  3. 64 actor ids squatted from one source: when a new actor from another source has its
//     first fragment forwarded.
//  4. A keyed actor (the test camera) pauses 6 s, past the publisher timeout, while an
//     attacker streams for its id, then returns on the same socket, or as a new actor on a new
//     socket: attacker fragments forwarded and pictures shown, and the time from the return
//     to its first new picture on screen.
//  5. start_view to the first picture of a running stream, 10 joins. Anchor: the relay run
//     with --unvalidated-viewers, which serves at the request, one round trip sooner.
// Each prints BENCH lines for scripts/bench.

#include <poll.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numeric>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "capture/test_stamp.h"
#include "livecam/actor.h"
#include "reliability_measure.h"
#include "sending_measure.h"
#include "support/child_process.h"
#include "support/deadline.h"
#include "support/raw_udp.h"
#include "support/relay_process.h"
#include "support/spoofed_udp.h"
#include "support/stream_source.h"
#include "support/viewing_rig.h"
#include "support/x_server.h"
#include "transport/datagram_header.h"
#include "transport/sender.h"
#include "transport_measure.h"

namespace {

using namespace livecam;
using namespace reliability_bench;
using namespace std::chrono_literals;
using bench::plain_socket;
using std::chrono::steady_clock;
using test::relay_process;
using test::stream_source;
using test::wait_until;

constexpr std::uint32_t attacker_counters = 1000000;  // the attacker's stamps start here
// The streams watched through a viewing rig: stamped, counters from 1.
constexpr test::stream_options stamped{.stamped = true, .first_counter = 1};

std::string met(bool reached) {
    return reached ? ": met" : ": MISSED";
}

double ms_between(steady_clock::time_point from, steady_clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// How far b lies after a on the wrapping monotonic_ms() clock.
std::int32_t ms_after(std::uint32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(b - a);
}

std::array<unsigned char, header_size> view_request(int actor_id) {
    std::array<unsigned char, header_size> request;
    encode_header(control_header(message_kind::view_request, actor_id, 1), request);
    return request;
}

// UDP sockets on one address standing in for viewers or their victims. A thread takes in
// whatever reaches them: it counts bytes and video fragments, notes when the first video
// fragment came, and, when answering, answers view challenges as a viewer does.
//
// Threads: the constructing thread sends requests; the crowd's own thread reads the sockets
// and writes the atomic counters. Destruction stops and joins the thread.
class udp_crowd {
public:
    udp_crowd(const std::string& address, int size, bool answering) : answering_(answering) {
        // Room for a whole replayed key frame that arrives at once.
        constexpr int receive_buffer = 4 << 20;
        for (int i = 0; i < size; ++i) {
            sockets_.push_back(std::make_unique<plain_socket>(address, 0));
            setsockopt(sockets_.back()->descriptor(), SOL_SOCKET, SO_RCVBUF, &receive_buffer,
                       sizeof receive_buffer);
        }
        thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
    }
    udp_crowd(const udp_crowd&) = delete;
    udp_crowd& operator=(const udp_crowd&) = delete;

    void request(const std::string& relay_address, int actor_id, std::size_t member = 0) const {
        const sockaddr_in relay = test::ipv4_endpoint(relay_address, peer_port);
        const auto datagram = view_request(actor_id);
        sendto(sockets_[member % sockets_.size()]->descriptor(), datagram.data(), datagram.size(),
               0, reinterpret_cast<const sockaddr*>(&relay), sizeof relay);
    }
    std::uint16_t port(std::size_t member = 0) const { return sockets_[member]->port(); }
    std::uint64_t bytes() const { return bytes_.load(); }
    std::uint64_t video() const { return video_.load(); }
    // When the first video fragment came; the epoch before one did.
    steady_clock::time_point first_video() const {
        return steady_clock::time_point(steady_clock::duration(first_video_.load()));
    }

private:
    void run(const std::stop_token& stop) {
        std::vector<pollfd> watched;
        for (const auto& socket : sockets_) watched.push_back({socket->descriptor(), POLLIN, 0});
        std::array<unsigned char, 2048> buffer;
        while (!stop.stop_requested()) {
            if (poll(watched.data(), watched.size(), 10) <= 0) continue;
            for (const pollfd& socket : watched) {
                if ((socket.revents & POLLIN) == 0) continue;
                sockaddr_in source{};
                socklen_t size = sizeof source;
                for (ssize_t length;
                     (length = recvfrom(socket.fd, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&source), &size)) > 0;
                     size = sizeof source)
                    take(socket.fd, {buffer.data(), static_cast<std::size_t>(length)}, source);
            }
        }
    }
    void take(int descriptor, std::span<unsigned char> datagram, const sockaddr_in& source) {
        bytes_ += datagram.size();
        if (datagram[0] == static_cast<unsigned char>(message_kind::video_fragment)) {
            if (video_++ == 0) first_video_ = steady_clock::now().time_since_epoch().count();
            return;
        }
        if (!answering_ || datagram.size() != challenge_size ||
            datagram[0] != static_cast<unsigned char>(message_kind::view_challenge))
            return;
        datagram[0] = static_cast<unsigned char>(message_kind::challenge_answer);
        sendto(descriptor, datagram.data(), datagram.size(), 0,
               reinterpret_cast<const sockaddr*>(&source), sizeof source);
    }

    const bool answering_;
    std::vector<std::unique_ptr<plain_socket>> sockets_;
    std::atomic<std::uint64_t> bytes_{0};
    std::atomic<std::uint64_t> video_{0};
    std::atomic<steady_clock::rep> first_video_{0};
    std::jthread thread_;  // last: started after, and stopped before, what it uses
};

// Waits for a statistics line that shows `name` at `value` or more.
bool stat_reaches(const relay_process& relay, const std::string& name, long value) {
    return wait_until([&] { return relay.stat(name) >= value; }, 10s);
}

// ---- 1. Amplification: one view request, from a fresh port and forged ----

constexpr int small_key_actor = 31;
constexpr int large_key_actor = 32;
constexpr int large_key_frame_length = 240000;

struct reflected {
    std::uint64_t fresh_bytes[2];  // to a fresh port: test stream, 240 KB key frame
    std::uint64_t victim_bytes[2];
    std::uint64_t victim_video[2];
};

reflected reflect(const std::string& prefix, bool unvalidated) {
    std::vector<std::string> options{"--stats", "0.1", "--publisher-timeout", "30"};
    if (unvalidated) options.push_back("--unvalidated-viewers");
    relay_process relay(prefix + "1", options);
    stream_source stream(relay.address(), small_key_actor, stamped);
    // A 240 KB key frame, sent a little slower than the sender's own pacing of so large a
    // frame (none), so that the relay's receive buffer takes all of it.
    sender large(large_key_actor,
                 [](std::chrono::milliseconds) { std::this_thread::sleep_for(200us); });
    large.reset_destination(relay.address().c_str());
    std::vector<unsigned char> key_frame(large_key_frame_length, 0x5A);
    const unsigned char start[] = {0, 0, 0, 1, 0x67};
    std::copy(std::begin(start), std::end(start), key_frame.begin());
    large.send_frame(key_frame.data(), large_key_frame_length);
    const long fragments = fragment_count_for(large_key_frame_length);
    if (!stat_reaches(relay, "in", fragments) ||
        !wait_until([&] { return stream.frames_made() >= 12; }, 10s))  // a key frame cached
        throw std::runtime_error("the relay got no key frames: " + relay.output());

    const udp_crowd fresh_small(prefix + "2", 1, false), fresh_large(prefix + "3", 1, false);
    const udp_crowd victim_small(prefix + "4", 1, false), victim_large(prefix + "5", 1, false);
    fresh_small.request(relay.address(), small_key_actor);
    fresh_large.request(relay.address(), large_key_actor);
    test::spoofed_udp forger;
    const auto small_request = view_request(small_key_actor);
    const auto large_request = view_request(large_key_actor);
    forger.send(prefix + "4", victim_small.port(), relay.address(), peer_port, small_request);
    forger.send(prefix + "5", victim_large.port(), relay.address(), peer_port, large_request);
    std::this_thread::sleep_for(2s);  // the stream goes on meanwhile
    return {{fresh_small.bytes(), fresh_large.bytes()},
            {victim_small.bytes(), victim_large.bytes()},
            {victim_small.video(), victim_large.video()}};
}

void measure_amplification() {
    const reflected guarded = reflect("127.0.15.1", false);
    const reflected open = reflect("127.0.15.2", true);
    const char* caches[] = {"test stream's key frame cached", "240 KB key frame cached"};
    for (int i = 0; i < 2; ++i) {
        const auto times = [](std::uint64_t bytes) {
            return fixed(static_cast<double>(bytes) / header_size, 1) + "x";
        };
        const double ratio = static_cast<double>(guarded.fresh_bytes[i]) /
                             static_cast<double>(std::max<std::uint64_t>(open.fresh_bytes[i], 1));
        print_figure(
            std::string("one 12 B view request from a fresh port, ") + caches[i] +
                ": bytes back before validation",
            std::to_string(guarded.fresh_bytes[i]) + " B (" + times(guarded.fresh_bytes[i]) + ")",
            std::to_string(open.fresh_bytes[i]) + " B (" + times(open.fresh_bytes[i]) +
                ") with --unvalidated-viewers",
            fixed(ratio, 4), "at most 3x" + met(guarded.fresh_bytes[i] <= 3 * header_size));
        print_figure(
            std::string("one view request forged with a victim's address, ") + caches[i] +
                ": bytes, video fragments to the victim in 2 s",
            std::to_string(guarded.victim_bytes[i]) + " B, " +
                std::to_string(guarded.victim_video[i]) + " video",
            std::to_string(open.victim_bytes[i]) + " B, " + std::to_string(open.victim_video[i]) +
                " video with --unvalidated-viewers",
            fixed(static_cast<double>(guarded.victim_bytes[i]) /
                      static_cast<double>(std::max<std::uint64_t>(open.victim_bytes[i], 1)),
                  4),
            "no video to a forged address" +
                met(guarded.victim_video[i] == 0 && guarded.victim_bytes[i] <= 3 * header_size));
    }
}

// ---- 2. A flood of view requests while a validated viewer watches ----

constexpr int flooded_actor = 41;
constexpr int requests_a_second = 1100;
constexpr int flood_seconds = 10;

// Pictures shown in each whole second from `start_ms` on.
std::vector<int> pictures_each_second(const test::stamp_watch& watch, std::uint32_t start_ms,
                                      int seconds) {
    std::vector<int> counts(static_cast<std::size_t>(seconds), 0);
    for (const test::sighting& seen : watch.sightings()) {
        const std::int32_t after = ms_after(start_ms, seen.seen_ms);
        if (after >= 0 && after < seconds * 1000) ++counts[static_cast<std::size_t>(after / 1000)];
    }
    return counts;
}

void measure_request_flood() {
    relay_process relay("127.0.15.30", {"--stats", "0.5"});
    stream_source stream(relay.address(), flooded_actor, stamped);
    test::viewing_rig rig(relay.address(), flooded_actor);
    if (!wait_until([&] { return rig.watch().pictures() >= 10; }, 60s))
        throw std::runtime_error("the stream does not show");

    const std::uint32_t anchor_start = monotonic_ms();
    std::this_thread::sleep_for(5s);
    const auto anchor = pictures_each_second(rig.watch(), anchor_start, 5);
    const double anchor_rate = std::accumulate(anchor.begin(), anchor.end(), 0) / 5.0;

    // Forged requests from random addresses and ports of 127.0.15.100-199 (loopback: the
    // challenges go nowhere), and requests from 1,100 ports of 127.0.15.31 that answer.
    test::spoofed_udp forger;
    const udp_crowd ports("127.0.15.31", requests_a_second, true);
    std::mt19937 random(20);
    std::uniform_int_distribution<int> host(100, 199), port(1024, 65535);
    const auto request = view_request(flooded_actor);
    constexpr int ticks_a_second = 100;
    constexpr int per_tick = requests_a_second / ticks_a_second;
    const std::uint32_t flood_start = monotonic_ms();
    auto tick = steady_clock::now();
    std::size_t member = 0;
    for (int t = 0; t < flood_seconds * ticks_a_second; ++t) {
        for (int i = 0; i < per_tick; ++i) {
            forger.send("127.0.15." + std::to_string(host(random)),
                        static_cast<std::uint16_t>(port(random)), relay.address(), peer_port,
                        request);
            ports.request(relay.address(), flooded_actor, member++);
        }
        tick += std::chrono::milliseconds(1000 / ticks_a_second);
        std::this_thread::sleep_until(tick);
    }
    const auto flooded = pictures_each_second(rig.watch(), flood_start, flood_seconds);
    const int worst = *std::min_element(flooded.begin(), flooded.end());
    const double rate =
        std::accumulate(flooded.begin(), flooded.end(), 0) / static_cast<double>(flood_seconds);
    // A statistics line that counts the whole flood, if the relay took all of it.
    wait_until([&] { return relay.stat("requests") >= 2 * requests_a_second * flood_seconds; }, 3s);
    std::printf(
        "request flood: the relay took %ld view requests, sent %ld challenges, refused %ld past "
        "a source's share; %ld viewers held (the viewer and one address's share of 16)\n",
        relay.stat("requests"), relay.stat("challenges"), relay.stat("per-source-limit"),
        relay.stat("viewers"));
    std::string seconds;
    for (const int count : flooded) seconds += (seconds.empty() ? "" : " ") + std::to_string(count);
    std::printf("  pictures shown in each second of the flood: %s\n", seconds.c_str());
    print_figure(
        "1,100 forged view requests/s + 1,100/s from one address's ports, 10 s: a validated "
        "viewer's pictures in its worst second",
        std::to_string(worst) + " (mean " + fixed(rate, 1) + " a second)",
        fixed(anchor_rate, 1) + " a second before the flood", fixed(rate / anchor_rate, 2),
        "at least 9 of 10 a second" + met(worst >= 9));
}

// ---- 3. Actor ids squatted from one source ----

void measure_squatting() {
    constexpr int squatted = 64;
    constexpr int first_squatted = 1000;
    constexpr int newcomer = 51;
    relay_process relay("127.0.15.40", {"--stats", "0.1"});
    test::raw_udp squatter("127.0.15.41");
    const unsigned char key_frame[] = {0, 0, 0, 1, 0x67, 1, 2, 3};
    auto squat = [&](int actor_id) {
        squatter.send_frame(relay.address(), peer_port, actor_id, 1, key_frame, sizeof key_frame);
    };
    for (int id = first_squatted; id < first_squatted + squatted; ++id) squat(id);
    const udp_crowd viewer("127.0.15.42", 1, true);
    viewer.request(relay.address(), newcomer);
    if (!stat_reaches(relay, "in", squatted + 2) || !stat_reaches(relay, "viewers", 1))
        throw std::runtime_error("the relay did not take the squatter's ids: " + relay.output());

    // The newcomer starts while the squatter refreshes its ids, 16 a second.
    test::raw_udp newcomer_socket("127.0.15.43");
    const auto started = steady_clock::now();
    newcomer_socket.send_frame(relay.address(), peer_port, newcomer, 1, key_frame,
                               sizeof key_frame);
    for (int id = first_squatted; id < first_squatted + 16; ++id) {
        squat(id);
        std::this_thread::sleep_for(62ms);
    }
    const bool forwarded = viewer.video() > 0;
    const double after_ms = forwarded ? ms_between(started, viewer.first_video()) : 0;
    stat_reaches(relay, "in", squatted + 2 + 1 + 16);
    const long actors = relay.stat("actors");
    print_figure("64 actor ids squatted from one source: a new actor's first fragment",
                 forwarded ? "forwarded after " + fixed(after_ms, 2) + " ms" : "not forwarded",
                 "the squatter holds " + std::to_string(actors - 1) + " ids, " +
                     std::to_string(relay.stat("per-source-limit")) + " of its fragments refused",
                 "-", "forwarded at once" + met(forwarded && relay.stat("actor-table-full") == 0));
}

// ---- 4. A keyed actor pauses while an attacker sends for its id ----

constexpr int keyed_actor = 61;
constexpr const char* actor_key = "bench-key-of-actor-61";
constexpr auto pause_length = 6s;  // past the relay's publisher timeout of 5 s

// The test camera through an actor that proves its key; a new one has a new socket.
void make_keyed_camera(std::optional<actor>& camera, int device, const std::string& relay) {
    camera.emplace(keyed_actor);
    camera->reset_device_index(device);
    camera->reset_send_destination(relay.c_str(), nullptr);
    camera->reset_publish_key(actor_key);
}

// The actor's first picture captured after `returned_ms` that shows; its delay in ms, or -1.
double first_picture_after(const test::stamp_watch& watch, std::uint32_t returned_ms) {
    for (const test::sighting& seen : watch.sightings())
        if (seen.frame_counter < attacker_counters && ms_after(returned_ms, seen.capture_ms) >= 0)
            return ms_after(returned_ms, seen.seen_ms);
    return -1;
}

void measure_keyed_return(int device) {
    const std::string keys = test::temporary_path("livecam-bench-attack-keys");
    std::ofstream(keys) << keyed_actor << " " << actor_key << "\n";
    relay_process relay("127.0.15.50", {"--stats", "0.2", "--actor-keys", keys});
    std::remove(keys.c_str());
    std::optional<actor> camera;
    make_keyed_camera(camera, device, relay.address());
    camera->start_send();
    test::viewing_rig rig(relay.address(), keyed_actor);
    const udp_crowd spy("127.0.15.51", 1, true);  // a second viewer that counts fragments
    if (!wait_until([&] { return rig.watch().pictures() >= 10; }, 60s))
        throw std::runtime_error("the keyed actor does not show: " + relay.output());

    for (const bool new_socket : {false, true}) {
        if (new_socket)
            camera.reset();
        else
            camera->stop_send();
        spy.request(relay.address(), keyed_actor);  // renews the spy's subscription
        std::this_thread::sleep_for(300ms);         // the actor's last fragments arrive
        const std::uint64_t spied_before = spy.video();
        const long bad_key_before = relay.stat("bad-key");

        std::optional<stream_source> attacker;
        attacker.emplace(relay.address(), keyed_actor,
                         test::stream_options{.stamped = true, .first_counter = attacker_counters});
        std::this_thread::sleep_for(pause_length);
        const std::uint64_t forwarded_in_pause = spy.video() - spied_before;
        if (new_socket) make_keyed_camera(camera, device, relay.address());
        const std::uint32_t returned_ms = monotonic_ms();
        camera->start_send();
        wait_until([&] { return first_picture_after(rig.watch(), returned_ms) >= 0; }, 10s);
        const double back_ms = first_picture_after(rig.watch(), returned_ms);
        std::this_thread::sleep_for(1s);  // the attacker goes on after the return
        attacker.reset();
        const bool attacker_shown = rig.watch().saw_counter_from(attacker_counters);
        stat_reaches(relay, "bad-key", bad_key_before + 1);
        const long dropped = relay.stat("bad-key") - bad_key_before;

        const std::string how = new_socket ? "returns as a new actor (new socket, proves its key)"
                                           : "returns on the same socket";
        print_figure("keyed actor pauses 6 s while an attacker streams for its id, " + how +
                         ": attacker fragments forwarded in the pause",
                     std::to_string(forwarded_in_pause) +
                         ", attacker pictures shown: " + (attacker_shown ? "some" : "none"),
                     std::to_string(dropped) + " fragments dropped as bad-key", "-",
                     "none" + met(forwarded_in_pause == 0 && !attacker_shown));
        print_figure("keyed actor " + how + ": its first new picture on screen after the return",
                     back_ms >= 0 ? fixed(back_ms) + " ms" : "none in 10 s", "-", "-",
                     "within 1 s" + met(back_ms >= 0 && back_ms <= 1000));
    }
}

// ---- 5. Joining a running stream ----

constexpr int joined_actor = 71;
constexpr int join_rounds = 10;

std::vector<double> join_times(const std::string& relay_address) {
    std::vector<double> times;
    for (int round = 0; round < join_rounds; ++round) {
        test::test_window window(320, 240);
        const std::uint32_t start = monotonic_ms();
        test::viewing_rig rig(relay_address, joined_actor, window, 0, 0, 320, 240);
        if (!wait_until([&] { return rig.watch().pictures() > 0; }, 10s))
            throw std::runtime_error("a joining viewer showed nothing");
        times.push_back(ms_after(start, rig.watch().sightings().front().seen_ms));
    }
    return times;
}

void measure_join() {
    relay_process guarded("127.0.15.60", {"--stats", "0"});
    relay_process open("127.0.15.61", {"--stats", "0", "--unvalidated-viewers"});
    stream_source to_guarded(guarded.address(), joined_actor, stamped);
    stream_source to_open(open.address(), joined_actor, stamped);
    std::this_thread::sleep_for(1500ms);  // key frames at both relays
    const auto validated = join_times(guarded.address());
    const auto served_at_once = join_times(open.address());
    const double median = percentile(validated, 0.5);
    const double anchor = percentile(served_at_once, 0.5);
    const double worst = *std::max_element(validated.begin(), validated.end());
    print_figure("start_view to the first picture, stream running (median of 10 joins)",
                 fixed(median) + " ms (max " + fixed(worst) + ")",
                 fixed(anchor) + " ms with --unvalidated-viewers (no challenge)",
                 fixed(median / anchor, 2), "under 300 ms" + met(worst < 300));
}

}  // namespace

int main() {
    const int device = bench::test_camera_index();  // before anything lists the devices
    test::use_x_server();
    const auto started = steady_clock::now();
    measure_amplification();
    measure_request_flood();
    measure_squatting();
    measure_keyed_return(device);
    measure_join();
    std::printf("all attacks measured in %.0f s\n",
                ms_between(started, steady_clock::now()) / 1000);
    return 0;
}
