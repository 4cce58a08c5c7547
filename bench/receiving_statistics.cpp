// What a statistics call costs a host: livecam_viewer_get_statistics and
// livecam_actor_get_statistics called back to back on a host thread while the test camera's
// stream runs from an actor through livecam-relay to a viewer, so that the pipeline's threads
// keep writing the totals being read. Goal: under 1 microsecond a call.
// Anchor, measured in the same run: std::chrono::steady_clock::now(), a call a host makes every
// frame anyway.

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include "livecam/livecam.h"
#include "sending_measure.h"
#include "support/deadline.h"
#include "support/relay_process.h"
#include "support/test_window.h"

namespace {

using clock_type = std::chrono::steady_clock;
using namespace std::chrono_literals;

// The relay listens here, and both the actor's send destination and the viewer's receive
// destination point at it.
constexpr const char* relay_address = "127.0.20.200";
constexpr int actor_id = 61;
constexpr int viewer_id = 62;
// An odd count, so the median is one actual round: index 10 of 21 after sorting.
constexpr int rounds = 21;
constexpr int calls_per_round = 100000;
constexpr double goal_ns = 1000;

// Every call's result is summed into sink and main's exit code depends on it, so no timed call can
// be dropped as unused.
std::uint64_t sink = 0;  // keeps every call's result alive

struct call_cost {
    double median_ns;
    double worst_ns;
};

// Nanoseconds per call of `call`, each round timed apart: the median and the worst round.
call_cost measure(const std::function<std::uint64_t()>& call) {
    std::vector<double> per_call;
    for (int round = 0; round < rounds; ++round) {
        const auto start = clock_type::now();
        std::uint64_t total = 0;
        for (int i = 0; i < calls_per_round; ++i) total += call();
        const std::chrono::duration<double, std::nano> spent = clock_type::now() - start;
        sink += total;
        per_call.push_back(spent.count() / calls_per_round);
    }
    std::sort(per_call.begin(), per_call.end());
    // After sorting, the middle element is the median and the last element is the slowest round.
    return {per_call[per_call.size() / 2], per_call.back()};
}

void print(const char* name, call_cost cost, call_cost anchor) {
    // Only the median is held to the goal; the worst round is shown for information.
    std::printf("  %-30s %7.1f ns (worst round %7.1f ns)  ratio %5.2f  goal < %.0f ns: %s\n", name,
                cost.median_ns, cost.worst_ns, cost.median_ns / anchor.median_ns, goal_ns,
                cost.median_ns < goal_ns ? "met" : "MISSED");
}

bool check(livecam_result result, const char* what) {
    if (result == LIVECAM_OK) return true;
    std::fprintf(stderr, "%s: %s\n", what, livecam_last_error_message());
    return false;
}

}  // namespace

int main() {
    // One 640 x 240 window: the actor's own view fills the left half and the viewer's the right
    // half, as set below.
    livecam::test::test_window window(640, 240);
    const int camera = livecam::bench::test_camera_index();
    livecam::test::relay_process relay(relay_address);
    livecam_actor* actor = nullptr;
    livecam_viewer* viewer = nullptr;
    // If the actor cannot be created, the viewer is never created.
    if (!check(livecam_actor_create(actor_id, &actor), "actor") ||
        !check(livecam_viewer_create(viewer_id, &viewer), "viewer"))
        return 1;
    livecam_actor_reset_device_index(actor, camera, nullptr);
    livecam_actor_reset_send_destination(actor, relay_address, nullptr);
    livecam_actor_reset_view_position(actor, window.reference(), 0, 0, 320, 240);
    livecam_viewer_reset_receive_destination(viewer, relay_address, nullptr);
    livecam_viewer_reset_actor_id(viewer, actor_id);
    livecam_viewer_reset_view_position(viewer, window.reference(), 320, 0, 320, 240);
    // The viewer starts before the actor sends, so the wait below sees the stream from its first
    // pictures.
    livecam_viewer_start_view(viewer);
    livecam_actor_start_send(actor, nullptr);
    livecam_actor_start_view(actor, nullptr);

    livecam_viewer_statistics seen{};
    livecam_actor_statistics sent{};
    auto read_viewer = [&] {
        // The size field is set before every call, so each timed call includes the work a host
        // does for one read.
        seen.size = sizeof seen;
        livecam_viewer_get_statistics(viewer, &seen);
        return seen.datagrams_received;
    };
    auto read_actor = [&] {
        sent.size = sizeof sent;
        livecam_actor_get_statistics(actor, &sent);
        return sent.datagrams_sent;
    };
    // The comma operator runs read_viewer for its effect and tests frames_shown, waiting up to 30
    // s for 3 pictures shown.
    if (!livecam::test::wait_until([&] { return read_viewer(), seen.frames_shown >= 3; }, 30s)) {
        std::fprintf(stderr, "the viewer shows no pictures\n");
        return 1;
    }
    // Fills sent once, so the snapshot below is taken from real totals.
    read_actor();
    const livecam_viewer_statistics seen_before = seen;
    const livecam_actor_statistics sent_before = sent;

    // The anchor is measured in the same run, just before the two statistics calls.
    const call_cost anchor = measure(
        [] { return static_cast<std::uint64_t>(clock_type::now().time_since_epoch().count()); });
    const call_cost viewer_cost = measure(read_viewer);
    const call_cost actor_cost = measure(read_actor);

    std::printf("statistics call while streaming (median of %d rounds of %d calls):\n", rounds,
                calls_per_round);
    print("livecam_viewer_get_statistics", viewer_cost, anchor);
    print("livecam_actor_get_statistics", actor_cost, anchor);
    std::printf("  anchor, steady_clock::now():   %7.1f ns (worst round %7.1f ns)\n",
                anchor.median_ns, anchor.worst_ns);
    // These differences show the pipeline kept moving, so the reads raced live writes.
    std::printf(
        "  meanwhile the stream moved: %llu pictures shown, %llu datagrams received, "
        "%llu frames sent\n",
        static_cast<unsigned long long>(seen.frames_shown - seen_before.frames_shown),
        static_cast<unsigned long long>(seen.datagrams_received - seen_before.datagrams_received),
        static_cast<unsigned long long>(sent.frames_sent - sent_before.frames_sent));

    livecam_viewer_destroy(viewer);
    livecam_actor_destroy(actor);
    // Exits with 1 only if every summed result was zero.
    return sink == 0 ? 1 : 0;
}
