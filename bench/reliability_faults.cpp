// Pictures shown under seeded network faults, each pattern beside the same stream without
// faults (the anchor), all running at once in this process:
// stamped stream -> fault stage -> livecam-relay -> fault stage -> viewer -> Xvfb window,
// the window read back and the test stamp decoded ("shown" = a new stamp on screen).
// Each stage delays every datagram by the path's one-way delay, both ways, and applies its
// faults both ways (the stream and the requests that repair it).
// Figures per pattern: pictures shown over pictures sent, the longest freeze, the time from a
// lost picture's capture to the next picture shown, how much later than without loss the
// pictures show (age over the age of the anchor's picture with the same counter), the same
// for the frames that lost fragments and were shown (repaired) alone, split by whether the
// repair itself was lost (a repair request or resent fragment dropped by a stage), and the
// repair traffic (fragments sent again, counted at the stages) over the fragments lost;
// resident memory before and after.

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/test_stamp.h"
#include "ffmpeg/ffmpeg_handles.h"
#include "reliability_measure.h"
#include "support/deadline.h"
#include "support/relay_process.h"
#include "support/stream_source.h"
#include "support/udp_impairment.h"
#include "support/viewing_rig.h"
#include "transport/datagram_header.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

using namespace livecam::test;
using namespace reliability_bench;
using namespace std::chrono_literals;

constexpr int actor_id = 7;
constexpr auto warm_up = 4s;
constexpr auto measured = 25s;
constexpr auto settle = 2s;
constexpr double frame_period_ms = 100;
// Frames that complete together leave the receiver this far apart.
constexpr double play_out_spacing_ms = frame_period_ms / 2;
constexpr int pane_width = 160;
constexpr int pane_height = 120;
constexpr double key_frame_interval_ms = 1000;
constexpr int one_way_delay_ms = 20;
// A repair from the actor crosses both legs both ways.
constexpr int round_trip_ms = 4 * one_way_delay_ms;

struct pattern {
    std::string name;
    random_faults faults;
    // Goals with loss repair; none (0 and a negative freeze) for the patterns without loss.
    double shown_at_least = 0;
    double freeze_at_most_ms = -1;
};

// One pattern's chain, on loopback addresses of its own.
struct chain {
    chain(const pattern& p, int slot, const test_window& window)
        : name(p.name),
          goal(p),
          relay(address(slot, 1), {"--stats", "1"}),
          actor_leg(address(slot, 2), livecam::peer_port, relay.address(), livecam::peer_port,
                    with_seed(p.faults, 1), impaired_direction::both),
          viewer_leg(address(slot, 3), livecam::peer_port, relay.address(), livecam::peer_port,
                     with_seed(p.faults, 2), impaired_direction::both),
          rig(address(slot, 3), actor_id, window, (slot % 4) * pane_width, (slot / 4) * pane_height,
              pane_width, pane_height),
          stream(address(slot, 2), actor_id, {.stamped = true, .first_counter = 1}) {}

    static std::string address(int slot, int host) {
        return "127.0.11." + std::to_string(128 + slot * 8 + host);
    }
    static random_faults with_seed(random_faults faults, std::uint32_t seed) {
        faults.seed = seed;
        faults.delay_ms = one_way_delay_ms;
        return faults;
    }

    std::string name;
    pattern goal;
    relay_process relay;
    udp_random_impairment actor_leg;
    udp_random_impairment viewer_leg;
    viewing_rig rig;
    // Stamps counters from 1, one a frame made: the latest counter is stream.frames_made().
    stream_source stream;
    int first_counter = 0;  // counters (first_counter, last_counter] were sent while measuring
    int last_counter = 0;
};

struct outcome {
    double shown_share = 0;
    double longest_freeze_ms = 0;
    double recovery_median_ms = 0;
    double recovery_max_ms = 0;
    int losses = 0;
    double age_median_ms = 0;
    double age_max_ms = 0;
    std::vector<double> ages;                // of the pictures shown
    std::map<std::uint32_t, double> age_of;  // the same, by frame counter
    int shown_again = 0;                     // older than a picture shown before it
};

// Fragments sent again on both legs over the fragments lost on their way to the viewer.
struct repair_traffic {
    std::uint64_t lost = 0;    // stream datagrams dropped: actor -> relay, relay -> viewer
    std::uint64_t sent = 0;    // datagrams of the stream that both legs carried
    std::uint64_t repair = 0;  // fragments sent again: the actor's, and the relay's own
};

repair_traffic count_repairs(const chain& c) {
    const direction_counts actor = c.actor_leg.counts(true);
    const direction_counts viewer = c.viewer_leg.counts(false);
    repair_traffic result;
    result.lost = actor.dropped + viewer.dropped;
    result.sent = actor.taken + viewer.taken;
    // The relay forwards the actor's repairs that reach it: not repair traffic of its own.
    const std::uint64_t relay_repairs = viewer.repeats_taken > actor.repeats_passed
                                            ? viewer.repeats_taken - actor.repeats_passed
                                            : 0;
    result.repair = actor.repeats_taken + relay_repairs;
    return result;
}

outcome measure(const chain& c) {
    // Only a picture newer than every one before counts as shown; an older one shown again
    // counts apart.
    std::vector<sighting> seen;
    outcome result;
    std::uint32_t newest = 0;
    for (const sighting& s : c.rig.watch().sightings()) {
        const bool again = s.frame_counter <= newest;
        newest = std::max(newest, s.frame_counter);
        if (static_cast<int>(s.frame_counter) <= c.first_counter ||
            static_cast<int>(s.frame_counter) > c.last_counter)
            continue;
        if (again)
            ++result.shown_again;
        else
            seen.push_back(s);
    }
    result.shown_share =
        static_cast<double>(seen.size()) / static_cast<double>(c.last_counter - c.first_counter);
    std::vector<double> recoveries;
    std::vector<double>& ages = result.ages;
    for (std::size_t i = 0; i < seen.size(); ++i) {
        ages.push_back(static_cast<std::int32_t>(seen[i].seen_ms - seen[i].capture_ms));
        result.age_of[seen[i].frame_counter] = ages.back();
        if (i == 0) continue;
        const double gap = static_cast<std::int32_t>(seen[i].seen_ms - seen[i - 1].seen_ms);
        result.longest_freeze_ms = std::max(result.longest_freeze_ms, gap);
        if (seen[i].frame_counter > seen[i - 1].frame_counter + 1) {
            // The first lost picture was captured one period after the last one shown.
            const double lost_capture = seen[i - 1].capture_ms + frame_period_ms;
            recoveries.push_back(static_cast<double>(seen[i].seen_ms) - lost_capture);
        }
    }
    result.losses = static_cast<int>(recoveries.size());
    result.recovery_median_ms = percentile(recoveries, 0.5);
    result.recovery_max_ms = percentile(recoveries, 1.0);
    result.age_median_ms = percentile(ages, 0.5);
    result.age_max_ms = percentile(ages, 1.0);
    return result;
}

// The stamp's frame counter of each frame the stream sent, by sequence, read from the frame
// starts that the actor's stage took with FFmpeg's H.264 parser. The encoder sends pictures
// out of display order (B-frames). Frames go out numbered from 1, and the stream's first
// picture, counter 1, comes first; a key frame starts a closed group of pictures, so it shows
// after every frame sent before it: its counter is its sequence. The pictures after it show
// in the order of their picture order count, which grows by 2 a picture. The first key frame
// carries the encoder's own notice ahead of its picture, past the bytes the stage keeps, so
// the frames before the second key frame (all in the warm-up) stay unmapped.
std::map<std::int32_t, std::uint32_t> counters_by_sequence(const std::vector<frame_start>& starts) {
    std::map<std::int32_t, std::uint32_t> result;
    const std::unique_ptr<AVCodecParserContext, decltype(&av_parser_close)> owned_parser(
        av_parser_init(AV_CODEC_ID_H264), &av_parser_close);
    AVCodecParserContext* parser = owned_parser.get();
    const livecam::codec_context_ptr context(avcodec_alloc_context3(nullptr));
    parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    std::vector<unsigned char> padded(frame_start::kept_size + AV_INPUT_BUFFER_PADDING_SIZE);
    std::int32_t key_sequence = -1;
    for (const frame_start& start : starts) {
        std::fill(padded.begin(), padded.end(), 0);
        std::copy_n(start.payload.begin(), start.length, padded.begin());
        std::uint8_t* out = nullptr;
        int out_size = 0;
        parser->output_picture_number = -1;
        av_parser_parse2(parser, context.get(), &out, &out_size, padded.data(),
                         static_cast<int>(start.length), AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (parser->key_frame == 1) key_sequence = start.sequence;
        if (key_sequence < 0 || parser->output_picture_number < 0) continue;
        result[start.sequence] =
            static_cast<std::uint32_t>(key_sequence + parser->output_picture_number / 2);
    }
    return result;
}

// The frame whose decoding lets each frame's picture leave the decoder, by sequence. The
// decoder holds back as many pictures as the stream reorders at most (the most frames sent
// after a frame that show before it) and, once it holds more, lets the first one in display
// order go.
std::map<std::int32_t, std::int32_t> releasing_frames(
    const std::map<std::int32_t, std::uint32_t>& counters) {
    std::size_t depth = 0;
    for (auto frame = counters.begin(); frame != counters.end(); ++frame) {
        std::size_t shown_before = 0;
        for (auto later = std::next(frame); later != counters.end(); ++later)
            if (later->second < frame->second) ++shown_before;
        depth = std::max(depth, shown_before);
    }
    std::map<std::int32_t, std::int32_t> result;
    std::map<std::uint32_t, std::int32_t> held;  // sequences by counter
    for (const auto& [sequence, counter] : counters) {
        held[counter] = sequence;
        if (held.size() <= depth) continue;
        result[held.begin()->second] = sequence;
        held.erase(held.begin());
    }
    return result;
}

// The frames that lost first-sent fragments on either leg, by sequence; whole: every fragment
// lost, on one leg or the other. Repair lost: a request naming the frame, or a fragment of it
// sent again, was itself dropped on either leg, either way, so the frame needed more than one
// round trip whatever the repair did.
struct frame_loss {
    int fragment_count = 0;
    std::bitset<livecam::max_fragment_count> lost;
    bool repair_lost = false;
    bool whole() const { return static_cast<int>(lost.count()) >= fragment_count; }
};

std::map<std::int32_t, frame_loss> frame_losses(const chain& c) {
    std::map<std::int32_t, frame_loss> result;
    std::vector<std::int32_t> repair_lost;
    for (const udp_random_impairment* leg : {&c.actor_leg, &c.viewer_leg})
        for (const dropped_datagram& datagram : leg->dropped_datagrams()) {
            if (datagram.kind != 0 || datagram.repeat) {
                repair_lost.push_back(datagram.sequence);
                continue;
            }
            frame_loss& loss = result[datagram.sequence];
            loss.fragment_count = datagram.count;
            loss.lost.set(datagram.index);
        }
    for (const std::int32_t sequence : repair_lost) {
        const auto loss = result.find(sequence);
        if (loss != result.end()) loss->second.repair_lost = true;
    }
    return result;
}

// How much later than without loss a frame showed: its age over the anchor's age of the frame
// with the same counter, or over the anchor's median age.
struct lateness_reference {
    const outcome& anchor;
    bool paired;
    double later(std::uint32_t counter, double age) const {
        if (paired) {
            const auto anchor_age = anchor.age_of.find(counter);
            if (anchor_age != anchor.age_of.end()) return age - anchor_age->second;
        }
        return age - anchor.age_median_ms;
    }
};

// How much later than without loss the repaired frames showed: the frames measured that lost
// fragments and were shown. First attempt: neither the frame's repair nor that of a frame
// decoded before its picture could leave the decoder was lost. Frames are decoded in the
// order sent, so a frame whose repair was lost holds back those sent after it until it is
// complete, and these then follow it half a period apart (the receiver's play-out spacing),
// catching up half a period a frame; a picture leaves the decoder when a later frame's
// decoding releases it. So a frame is held behind another one decoded up to the frame that
// releases its picture (up to a second before it) whose repair was lost when that one never
// showed or showed later than the catch-up between the two frames releasing their pictures.
struct repaired_lateness {
    std::vector<double> all, whole, partial;
    std::vector<double> first_attempt, held_behind, repair_lost;
    int lost = 0;  // frames measured that lost fragments, shown or not
};

repaired_lateness measure_repaired(const chain& c, const outcome& o,
                                   const lateness_reference& reference) {
    const std::map<std::int32_t, std::uint32_t> counters =
        counters_by_sequence(c.actor_leg.frame_starts());
    const std::map<std::int32_t, frame_loss> losses = frame_losses(c);
    // How much later the frames whose repair was lost showed, by sequence; never shown: none.
    std::map<std::int32_t, std::optional<double>> repair_lost_lateness;
    for (const auto& [sequence, loss] : losses) {
        if (!loss.repair_lost) continue;
        std::optional<double>& later = repair_lost_lateness[sequence];
        const auto counter = counters.find(sequence);
        if (counter == counters.end()) continue;
        const auto age = o.age_of.find(counter->second);
        if (age != o.age_of.end()) later = reference.later(counter->second, age->second);
    }
    const int held_frames_at_most = static_cast<int>(key_frame_interval_ms / frame_period_ms);
    const std::map<std::int32_t, std::int32_t> releasing = releasing_frames(counters);
    auto released_by = [&](std::int32_t sequence) {
        const auto frame = releasing.find(sequence);
        return frame == releasing.end() ? sequence : frame->second;
    };
    auto held_behind_lost_repair = [&](std::int32_t sequence) {
        const std::int32_t released = released_by(sequence);
        for (std::int32_t other = sequence - held_frames_at_most; other <= released; ++other) {
            const auto lost = repair_lost_lateness.find(other);
            if (other == sequence || lost == repair_lost_lateness.end()) continue;
            const double catch_up_ms =
                (released - released_by(other)) * (frame_period_ms - play_out_spacing_ms);
            if (!lost->second || *lost->second > catch_up_ms) return true;
        }
        return false;
    };
    repaired_lateness result;
    for (const auto& [sequence, loss] : losses) {
        const auto counter = counters.find(sequence);
        if (counter == counters.end() || static_cast<int>(counter->second) <= c.first_counter ||
            static_cast<int>(counter->second) > c.last_counter)
            continue;
        ++result.lost;
        const auto age = o.age_of.find(counter->second);
        if (age == o.age_of.end()) continue;
        const double later = reference.later(counter->second, age->second);
        result.all.push_back(later);
        (loss.whole() ? result.whole : result.partial).push_back(later);
        if (loss.repair_lost)
            result.repair_lost.push_back(later);
        else if (held_behind_lost_repair(sequence))
            result.held_behind.push_back(later);
        else
            result.first_attempt.push_back(later);
    }
    return result;
}

std::string median_95th_max(const std::vector<double>& values) {
    return fixed(percentile(values, 0.5)) + " / " + fixed(percentile(values, 0.95)) + " / " +
           fixed(percentile(values, 1.0));
}

double share_at_most(const std::vector<double>& values, double bound) {
    if (values.empty()) return 1;
    const auto within =
        std::count_if(values.begin(), values.end(), [&](double value) { return value <= bound; });
    return static_cast<double>(within) / static_cast<double>(values.size());
}

}  // namespace

int main() {
    const std::vector<pattern> patterns = {
        {"no faults (anchor)", {}, 1.0, 0},
        {"1 % loss", {.loss = 0.01}, 0.995, 300},
        {"5 % loss", {.loss = 0.05}, 0.97, 500},
        {"10 % loss", {.loss = 0.10}, 0.93, 1000},
        {"burst loss (1 % of datagrams start 8 lost)",
         {.burst_start = 0.01, .burst_length = 8},
         0.95,
         1000},
        {"reordering (10 % held 30 ms)", {.reorder = 0.1}},
        {"duplication (10 %)", {.duplicate = 0.1}},
        {"delay jitter 0-40 ms", {.jitter_ms = 40}},
    };
    use_x_server();
    const long memory_before = resident_kib();
    const test_window window(4 * pane_width, 2 * pane_height);
    std::vector<std::unique_ptr<chain>> chains;
    for (std::size_t i = 0; i < patterns.size(); ++i)
        chains.push_back(std::make_unique<chain>(patterns[i], static_cast<int>(i), window));
    std::vector<long> relay_memory_before;
    for (const auto& c : chains)
        relay_memory_before.push_back(resident_kib(std::to_string(c->relay.process().pid())));

    std::this_thread::sleep_for(warm_up);
    const long memory_warm = resident_kib();
    for (auto& c : chains) c->first_counter = c->stream.frames_made();
    std::this_thread::sleep_for(measured);
    for (auto& c : chains) c->last_counter = c->stream.frames_made();
    std::this_thread::sleep_for(settle);  // pictures in flight reach the screen
    const long memory_after = resident_kib();

    std::printf(
        "stream 320x240 at 10 fps, key frame every %.0f ms; %lld s measured; %d ms one-way "
        "delay on each leg; faults on both legs (actor -> relay, relay -> viewer), each "
        "direction; shown = new stamp read back from Xvfb (160x120 view)\n",
        key_frame_interval_ms, static_cast<long long>(measured.count()), one_way_delay_ms);
    const outcome anchor = measure(*chains.front());
    // What the paired reference leaves of the read-back's jitter: the pictures of the first
    // chain that neither loses, delays nor reorders datagrams, against the anchor's.
    std::string pairing_jitter = "-";
    for (std::size_t i = 1; i < chains.size(); ++i) {
        const random_faults& faults = chains[i]->goal.faults;
        if (faults.loss > 0 || faults.burst_start > 0 || faults.reorder > 0 || faults.jitter_ms > 0)
            continue;
        std::vector<double> later;
        for (const auto& [counter, age] : measure(*chains[i]).age_of)
            later.push_back(lateness_reference{anchor, true}.later(counter, age));
        pairing_jitter = chains[i]->name + " " + median_95th_max(later);
        break;
    }
    for (std::size_t i = 0; i < chains.size(); ++i) {
        const chain& c = *chains[i];
        const outcome o = i == 0 ? anchor : measure(c);
        const std::string goal_ms = fixed(key_frame_interval_ms + anchor.age_median_ms);
        // The goal of the pattern without faults is the anchor's own (the figure it had before
        // the path's delay and loss repair).
        const bool has_goal = c.goal.freeze_at_most_ms >= 0;
        const bool shown_met = o.shown_share >= c.goal.shown_at_least - 0.0005;
        print_figure(c.name + ": pictures shown / sent", fixed(o.shown_share, 3),
                     fixed(anchor.shown_share, 3),
                     fixed(anchor.shown_share > 0 ? o.shown_share / anchor.shown_share : 0, 2),
                     has_goal ? ">= " + fixed(c.goal.shown_at_least, 3) + ": " +
                                    (shown_met ? "met" : "missed")
                              : "-");
        // Pictures come a frame period apart, give or take the read-back's own jitter: a gap
        // of up to two periods is no freeze.
        const double no_freeze_ms = 2 * frame_period_ms;
        const bool freeze_met =
            o.longest_freeze_ms <= std::max(no_freeze_ms, c.goal.freeze_at_most_ms);
        print_figure(c.name + ": longest freeze ms", fixed(o.longest_freeze_ms),
                     fixed(anchor.longest_freeze_ms),
                     fixed(o.longest_freeze_ms / std::max(1.0, anchor.longest_freeze_ms), 2),
                     has_goal ? "<= " + fixed(std::max(no_freeze_ms, c.goal.freeze_at_most_ms)) +
                                    ": " + (freeze_met ? "met" : "missed")
                              : "-");
        if (o.shown_again > 0)
            std::printf("  %s: %d pictures shown again after a newer one\n", c.name.c_str(),
                        o.shown_again);
        print_figure(c.name + ": age of pictures shown ms, median / max",
                     fixed(o.age_median_ms) + " / " + fixed(o.age_max_ms),
                     fixed(anchor.age_median_ms) + " / " + fixed(anchor.age_max_ms),
                     fixed(o.age_median_ms / std::max(1.0, anchor.age_median_ms), 2),
                     i == 0 ? "glass-to-glass unchanged" : "-");
        if (i > 0 && has_goal) {
            // Every picture, repaired or held behind a repair, against the age it would have
            // had without loss: the age of the anchor's picture with the same counter, which
            // was made at about the same moment and shares the read-back's jitter (see the
            // comparison below); the anchor's own spread against its median is that jitter.
            const lateness_reference reference{anchor, true};
            std::vector<double> later;
            for (const auto& [counter, age] : o.age_of)
                later.push_back(reference.later(counter, age));
            const double later_at_most_ms = round_trip_ms + 20;
            const double latest = percentile(later, 1.0);
            print_figure(c.name + ": later than without loss ms, median / 99th / max",
                         fixed(percentile(later, 0.5)) + " / " + fixed(percentile(later, 0.99)) +
                             " / " + fixed(latest),
                         "anchor max " + fixed(anchor.age_max_ms - anchor.age_median_ms),
                         fixed(latest / later_at_most_ms, 2),
                         "max <= " + fixed(later_at_most_ms) + " (round trip + 20 ms): " +
                             (latest <= later_at_most_ms ? "met" : "missed"));
            // The goal's own figure: only the frames that lost fragments, once repaired, each
            // against the reference; a chain without loss, against the same reference, shows
            // the jitter left.
            const repaired_lateness repaired = measure_repaired(c, o, reference);
            std::vector<double> anchor_later;
            for (const double age : anchor.ages) anchor_later.push_back(age - anchor.age_median_ms);
            print_figure(c.name + ": repaired frames later than without loss ms, median / 95th / " +
                             "max (" + std::to_string(repaired.all.size()) + " shown of " +
                             std::to_string(repaired.lost) + " that lost fragments)",
                         median_95th_max(repaired.all), pairing_jitter,
                         fixed(percentile(repaired.all, 1.0) / later_at_most_ms, 2),
                         "- (the goal applies to first-attempt repairs)");
            print_figure(c.name + ": repaired frames at most round trip + 20 ms later, share",
                         fixed(share_at_most(repaired.all, later_at_most_ms), 3),
                         fixed(share_at_most(anchor_later, later_at_most_ms), 3), "-", "-");
            // A frame whose repair request or resent fragment was itself dropped needs another
            // round trip at least, and so do the frames held behind it: the goal is out of any
            // repair's reach for them.
            const double first_latest = percentile(repaired.first_attempt, 1.0);
            print_figure(c.name + ": first-attempt repairs later than without loss ms, median / " +
                             "95th / max (" + std::to_string(repaired.first_attempt.size()) +
                             " frames, " +
                             fixed(share_at_most(repaired.first_attempt, later_at_most_ms), 3) +
                             " within " + fixed(later_at_most_ms) + " ms)",
                         median_95th_max(repaired.first_attempt), pairing_jitter,
                         fixed(first_latest / later_at_most_ms, 2),
                         repaired.first_attempt.empty()
                             ? "- (no frame)"
                             : "max <= " + fixed(later_at_most_ms) + " (round trip + 20 ms): " +
                                   (first_latest <= later_at_most_ms ? "met" : "missed"));
            std::printf(
                "  %s: repairs themselves lost %zu (median / max %s / %s ms); repaired at the "
                "first attempt but held behind one of them %zu (median / max %s / %s ms)\n",
                c.name.c_str(), repaired.repair_lost.size(),
                fixed(percentile(repaired.repair_lost, 0.5)).c_str(),
                fixed(percentile(repaired.repair_lost, 1.0)).c_str(), repaired.held_behind.size(),
                fixed(percentile(repaired.held_behind, 0.5)).c_str(),
                fixed(percentile(repaired.held_behind, 1.0)).c_str());
            std::printf("  %s: of them, lost some fragments %zu (%s ms), lost whole %zu (%s ms)\n",
                        c.name.c_str(), repaired.partial.size(),
                        median_95th_max(repaired.partial).c_str(), repaired.whole.size(),
                        median_95th_max(repaired.whole).c_str());
        }
        if (i > 0) {
            // The two references side by side over every picture shown: each chain has a
            // stream of its own, started within moments of the anchor's, so pictures with the
            // same counter are not the same frame but were made at about the same time.
            std::vector<double> paired, against_median;
            for (const auto& [counter, age] : o.age_of) {
                paired.push_back(lateness_reference{anchor, true}.later(counter, age));
                against_median.push_back(lateness_reference{anchor, false}.later(counter, age));
            }
            std::printf(
                "  %s: pictures later than without loss ms, 5th / median / 95th / max: against "
                "the anchor's picture of the same counter %s / %s; against the anchor's median "
                "%s / %s\n",
                c.name.c_str(), fixed(percentile(paired, 0.05)).c_str(),
                median_95th_max(paired).c_str(), fixed(percentile(against_median, 0.05)).c_str(),
                median_95th_max(against_median).c_str());
        }
        const repair_traffic repairs = count_repairs(c);
        if (repairs.lost > 0) {
            const double ratio =
                static_cast<double>(repairs.repair) / static_cast<double>(repairs.lost);
            print_figure(
                c.name + ": repair fragments / fragments lost (" + std::to_string(repairs.repair) +
                    " / " + std::to_string(repairs.lost) + ", " +
                    fixed(100.0 * static_cast<double>(repairs.lost) /
                              static_cast<double>(std::max<std::uint64_t>(1, repairs.sent)),
                          1) +
                    " % of datagrams lost)",
                fixed(ratio, 2), "-", fixed(ratio, 2),
                std::string("<= 1.50: ") + (ratio <= 1.5 ? "met" : "missed"));
        }
        std::printf(
            "  %s: relay repairs %ld repaired %ld repair-refused %ld resyncs %ld "
            "asked-publisher %ld\n",
            c.name.c_str(), c.relay.stat("repairs"), c.relay.stat("repaired"),
            c.relay.stat("repair-refused"), c.relay.stat("resyncs"),
            c.relay.stat("asked-publisher"));
        if (o.losses > 0)
            print_figure(
                c.name + ": loss to next shown picture ms, median / max (" +
                    std::to_string(o.losses) + " losses)",
                fixed(o.recovery_median_ms) + " / " + fixed(o.recovery_max_ms),
                "age " + fixed(anchor.age_median_ms),
                fixed(
                    o.recovery_max_ms / std::max(1.0, key_frame_interval_ms + anchor.age_median_ms),
                    2),
                "max <= " + goal_ms + " (key-frame interval + median age): " +
                    (o.recovery_max_ms <= key_frame_interval_ms + anchor.age_median_ms ? "met"
                                                                                       : "missed"));
        std::printf(
            "  %s: of %llu + %llu datagrams, dropped %llu + %llu, duplicated %llu + %llu, "
            "reordered %llu + %llu (actor leg + viewer leg)\n",
            c.name.c_str(), static_cast<unsigned long long>(c.actor_leg.taken()),
            static_cast<unsigned long long>(c.viewer_leg.taken()),
            static_cast<unsigned long long>(c.actor_leg.dropped()),
            static_cast<unsigned long long>(c.viewer_leg.dropped()),
            static_cast<unsigned long long>(c.actor_leg.duplicated()),
            static_cast<unsigned long long>(c.viewer_leg.duplicated()),
            static_cast<unsigned long long>(c.actor_leg.reordered()),
            static_cast<unsigned long long>(c.viewer_leg.reordered()));
    }
    print_figure("faults: this process resident KiB after the run", std::to_string(memory_after),
                 std::to_string(memory_warm) + " after warm-up",
                 fixed(static_cast<double>(memory_after) / static_cast<double>(memory_warm), 3),
                 "flat");
    std::printf("  resident KiB before the chains: %ld\n", memory_before);
    long relays_before = 0, relays_after = 0;
    for (std::size_t i = 0; i < chains.size(); ++i) {
        relays_before += relay_memory_before[i];
        relays_after += resident_kib(std::to_string(chains[i]->relay.process().pid()));
    }
    print_figure("faults: 8 relays resident KiB after the run", std::to_string(relays_after),
                 std::to_string(relays_before) + " at start",
                 fixed(static_cast<double>(relays_after) / static_cast<double>(relays_before), 3),
                 "flat");
    return 0;
}
