#pragma once

// The pace at which a stream's frames arrive, to tell that a frame is missing before any later
// frame shows it. The frame period is measured from the arrival of consecutive frames' first
// fragments (index 0), and the jitter as the running mean of their deviation from it. The
// frame after the newest is due one period after the newest began; it is overdue when it has
// not begun by then plus a margin of four times the jitter (at least 10 ms, at most half a
// period). An overdue frame is handed out once and the next one is watched from its due time
// on, up to 8 in a row; a frame that begins before it is overdue sets the pace again.
//
// Measuring: frames closer than 20 ms came in a burst (a replay), not at the stream's pace,
// and are left out; a sample off by more than half the period is left out, but three such in
// a row make it the new period. Only samples of frames that began before they were overdue
// refine the period, and nothing is overdue until one such sample agrees with the period.
//
// Single-threaded; allocates nothing.

#include <chrono>
#include <cstdint>
#include <optional>

namespace livecam {

class frame_cadence {
public:
    using clock = std::chrono::steady_clock;
    // Overdue frames handed out in a row before a frame begins on time again.
    static constexpr int overdue_in_a_row_at_most = 8;

    // A fragment arrived: the first of a frame newer than any before begins that frame.
    void fragment_arrived(std::int32_t sequence, int fragment_index, clock::time_point now);
    // Forgets the stream: another one starts.
    void reset() { *this = {}; }

    // The newest frame begun; nothing before the first.
    std::optional<std::int32_t> newest() const;
    // The measured period; zero until measured.
    clock::duration period() const { return period_; }

    // The frame overdue at `now`, if any; the next frame is watched from then on.
    std::optional<std::int32_t> take_overdue(clock::time_point now);
    // When the watched frame becomes overdue; nothing while the pace is unknown.
    std::optional<clock::time_point> next_deadline() const;

private:
    void sample(clock::duration between_starts, bool both_on_time);
    clock::duration margin() const;
    bool watching() const;

    bool started_ = false;
    std::int32_t newest_ = 0;
    clock::time_point newest_at_;     // when its first fragment to arrive came
    bool newest_from_first_ = false;  // that fragment was its index 0
    bool newest_on_time_ = false;     // it began before it was overdue
    clock::duration period_{};
    clock::duration jitter_{};
    bool confirmed_ = false;  // a sample of frames on time agreed with the period
    int off_pace_in_a_row_ = 0;
    std::int32_t watched_ = 0;  // the first frame not begun and not handed out as overdue
    clock::time_point watched_due_;
    int overdue_in_a_row_ = 0;
};

}  // namespace livecam
