/*
 * Measures one stream's frame period and jitter from arrivals, and hands out frames that are late.
 * fragment_arrived moves the newest frame and feeds sample. For a frame that begins on time, it
 * also sets the watched frame and its due time. take_overdue advances the watched frame one period
 * at a time, and next_deadline reads the same state.
 */
#include "transport/frame_cadence.h"

#include <algorithm>

#include "transport/datagram_header.h"

namespace livecam {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::steady_clock::duration shortest_period = 20ms;
constexpr std::chrono::steady_clock::duration shortest_margin = 10ms;
constexpr int off_pace_samples_to_change = 3;

}  // namespace

void frame_cadence::fragment_arrived(std::int32_t sequence, int fragment_index,
                                     clock::time_point now) {
    // The first fragment ever counts as one frame ahead, so it always starts the stream; a
    // fragment of the newest frame or an older one changes nothing.
    const int ahead = started_ ? sequence_distance(newest_, sequence) : 1;
    if (ahead <= 0) return;
    // Handed out as overdue already: it came late, repaired or held up on its way.
    const bool on_time = !watching() || sequence_distance(watched_, sequence) >= 0;
    // Only index 0 followed by index 0 of the very next frame makes a sample; a skipped frame, or
    // a frame first seen mid-way, would stretch the gap.
    if (ahead == 1 && fragment_index == 0 && newest_from_first_)
        sample(now - newest_at_, on_time && newest_on_time_);
    if (on_time) {
        watched_ = sequence_after(sequence, 1);
        watched_due_ = now + period_;
        overdue_in_a_row_ = 0;
    }
    started_ = true;
    newest_ = sequence;
    newest_at_ = now;
    newest_from_first_ = fragment_index == 0;
    newest_on_time_ = on_time;
}

std::optional<std::int32_t> frame_cadence::newest() const {
    if (!started_) return std::nullopt;
    return newest_;
}

std::optional<std::int32_t> frame_cadence::take_overdue(clock::time_point now) {
    const auto deadline = next_deadline();
    if (!deadline || now < *deadline) return std::nullopt;
    const std::int32_t overdue = watched_;
    watched_ = sequence_after(watched_, 1);
    watched_due_ += period_;
    ++overdue_in_a_row_;
    return overdue;
}

std::optional<frame_cadence::clock::time_point> frame_cadence::next_deadline() const {
    if (!watching() || overdue_in_a_row_ == overdue_in_a_row_at_most) return std::nullopt;
    return watched_due_ + margin();
}

void frame_cadence::sample(clock::duration between_starts, bool both_on_time) {
    if (between_starts < shortest_period) return;
    if (period_ == clock::duration::zero()) {
        period_ = between_starts;
        return;
    }
    const clock::duration deviation =
        between_starts > period_ ? between_starts - period_ : period_ - between_starts;
    if (deviation > period_ / 2) {
        if (++off_pace_in_a_row_ < off_pace_samples_to_change) return;
        period_ = between_starts;
        jitter_ = {};
        confirmed_ = false;
        off_pace_in_a_row_ = 0;
        return;
    }
    off_pace_in_a_row_ = 0;
    if (!both_on_time) return;
    // Moves an eighth of the way: a 40 ms period and a 48 ms sample give 41 ms, and a jitter of 0
    // moves a sixteenth of the 8 ms deviation, to 0.5 ms.
    period_ += (between_starts - period_) / 8;
    jitter_ += (deviation - jitter_) / 16;
    confirmed_ = true;
}

frame_cadence::clock::duration frame_cadence::margin() const {
    // The upper bound is raised to 10 ms when half a period is less, since std::clamp needs low
    // not above high. With a 40 ms period, a 2 ms jitter gives 10 ms and a 6 ms jitter gives 20
    // ms.
    return std::clamp(4 * jitter_, shortest_margin, std::max(shortest_margin, period_ / 2));
}

bool frame_cadence::watching() const {
    return started_ && confirmed_;
}

}  // namespace livecam
