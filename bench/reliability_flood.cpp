// A million junk datagrams at a running viewer's port and a million at the relay while a real
// stream is shown: pictures shown per second during the flood against the same stream just
// before it (the anchor), resident memory of the viewer's process and of the relay before and
// after, and the relay's count of what it dropped. Shown = a new test stamp read back from the
// viewer's Xvfb window.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

#include "reliability_measure.h"
#include "support/deadline.h"
#include "support/raw_udp.h"
#include "support/relay_process.h"
#include "support/stream_source.h"
#include "support/viewing_rig.h"
#include "transport/datagram_header.h"

namespace {

using namespace livecam::test;
using namespace reliability_bench;
using namespace std::chrono_literals;
using std::chrono::steady_clock;

constexpr int actor_id = 7;
constexpr std::uint64_t flood_size = 1000000;
constexpr auto anchor_span = 5s;

double seconds_since(steady_clock::time_point start) {
    return std::chrono::duration<double>(steady_clock::now() - start).count();
}

}  // namespace

int main() {
    relay_process relay("127.0.11.200", {"--stats", "1"});
    const std::string relay_pid = std::to_string(relay.process().pid());
    const auto ports_before = own_udp_ports();
    viewing_rig rig(relay.address(), actor_id);
    const auto ports_after = own_udp_ports();
    std::vector<std::uint16_t> added;
    std::set_difference(ports_after.begin(), ports_after.end(), ports_before.begin(),
                        ports_before.end(), std::back_inserter(added));
    if (added.size() != 1) {
        std::fprintf(stderr, "cannot tell the viewer's port\n");
        return 1;
    }
    const std::uint16_t viewer_port = added.front();
    stream_source stream(relay.address(), actor_id, {.stamped = true, .first_counter = 1});
    if (!wait_until([&] { return rig.watch().pictures() >= 10; }, 60s)) {
        std::fprintf(stderr, "the stream does not show\n");
        return 1;
    }

    // Anchor: the stream as shown without a flood.
    const long viewer_memory_before = resident_kib();
    const long relay_memory_before = resident_kib(relay_pid);
    const std::size_t anchor_start = rig.watch().pictures();
    const auto anchor_began = steady_clock::now();
    std::this_thread::sleep_for(anchor_span);
    const double anchor_rate =
        static_cast<double>(rig.watch().pictures() - anchor_start) / seconds_since(anchor_began);

    // The flood: a stranger and a socket beside the relay's address at the viewer, a stranger
    // at the relay, in turns of a thousand each.
    const long relay_in_before = relay.stat("in");
    raw_udp stranger("127.0.11.201");
    raw_udp beside_relay(relay.address());
    raw_udp relay_stranger("127.0.11.202");
    std::uint64_t to_viewer = 0, to_relay = 0;
    const std::size_t flood_start = rig.watch().pictures();
    const auto flood_began = steady_clock::now();
    for (std::uint64_t sent = 0; sent < flood_size; sent += 1000) {
        const auto seed = static_cast<std::uint32_t>(sent);
        to_viewer += stranger.send_junk("127.0.0.1", viewer_port, 500, seed);
        to_viewer += beside_relay.send_junk("127.0.0.1", viewer_port, 500, seed + 1);
        to_relay += relay_stranger.send_junk(relay.address(), livecam::peer_port, 1000, seed + 2);
    }
    const double flood_seconds = seconds_since(flood_began);
    // Let at least two more pictures come, so a flood shorter than a frame period still counts.
    wait_until([&] { return seconds_since(flood_began) > 2.0; }, 10s);
    const double flood_rate =
        static_cast<double>(rig.watch().pictures() - flood_start) / seconds_since(flood_began);
    const std::size_t after_start = rig.watch().pictures();
    wait_until([&] { return rig.watch().pictures() >= after_start + 10; }, 30s);
    const long viewer_memory_after = resident_kib();
    const long relay_memory_after = resident_kib(relay_pid);
    const long in_before = relay.stat("in");
    wait_until([&] { return relay.stat("in") != in_before; }, 5s);  // a fresh stats line
    const long relay_dropped =
        relay.stat("malformed") + relay.stat("unknown-kind") + relay.stat("foreign-publisher");

    std::printf(
        "flood: %llu junk datagrams taken by the kernel for the viewer, %llu for the "
        "relay, in %.1f s (%.0f a second)\n",
        static_cast<unsigned long long>(to_viewer), static_cast<unsigned long long>(to_relay),
        flood_seconds, static_cast<double>(to_viewer + to_relay) / flood_seconds);
    print_figure("flood: pictures shown a second while flooded", fixed(flood_rate, 1),
                 fixed(anchor_rate, 1) + " unflooded", fixed(flood_rate / anchor_rate, 2),
                 "stream goes on (> 0)" + std::string(flood_rate > 0 ? ": met" : ": missed"));
    print_figure(
        "flood: viewer process resident KiB after", std::to_string(viewer_memory_after),
        std::to_string(viewer_memory_before) + " before",
        fixed(static_cast<double>(viewer_memory_after) / static_cast<double>(viewer_memory_before),
              3),
        "bounded");
    print_figure(
        "flood: relay resident KiB after", std::to_string(relay_memory_after),
        std::to_string(relay_memory_before) + " before",
        fixed(static_cast<double>(relay_memory_after) / static_cast<double>(relay_memory_before),
              3),
        "bounded");
    const long relay_took = relay.stat("in") - relay_in_before;
    std::printf(
        "  the relay took in %ld datagrams during the flood (stream included); the junk it "
        "did not drop was taken as requests or as video of actors nobody watches\n",
        relay_took);
    print_figure("flood: datagrams the relay counted as dropped", std::to_string(relay_dropped),
                 std::to_string(relay_took) + " taken in",
                 fixed(static_cast<double>(relay_dropped) / static_cast<double>(relay_took), 3),
                 "counted");
    return 0;
}
