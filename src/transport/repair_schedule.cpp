/*
 * Keeps up to 16 incomplete frames in a fixed array, each with the time its next repair step is
 * due, how many requests have gone out and which fragments those requests named. note and forget
 * fill and free slots. The caller polls take_due, which returns one frame per call, and uses
 * next_deadline to know when to poll again.
 */
#include "transport/repair_schedule.h"

#include <algorithm>

namespace livecam {
namespace {

using namespace std::chrono_literals;

// The wait after the first, second, third and fourth request; after the fourth, the frame is
// given up.
constexpr std::array<std::chrono::milliseconds, 4> back_off{60ms, 120ms, 240ms, 240ms};

}  // namespace

// A frame already noted is never added twice, so find can stop at its first match. Before its
// first request its due time is simply replaced, earlier or later. With no free slot the frame is
// dropped without notice.
void repair_schedule::note(std::int32_t sequence, clock::time_point due) {
    if (entry* frame = find(sequence)) {
        if (frame->requests_sent == 0) frame->due = due;
        return;
    }
    const auto free = std::find_if(entries_.begin(), entries_.end(),
                                   [](const entry& frame) { return !frame.in_use; });
    // Reusing a slot clears the fragments named for the frame that held it before.
    if (free != entries_.end()) *free = {true, sequence, 0, due, {}};
}

bool repair_schedule::noted(std::int32_t sequence) const {
    return find(sequence) != nullptr;
}

void repair_schedule::record_request(std::int32_t sequence,
                                     const std::bitset<max_fragment_count>& named) {
    // Named fragments accumulate across requests; a frame that is not noted records nothing.
    if (entry* frame = find(sequence)) frame->named |= named;
}

bool repair_schedule::asked_for(std::int32_t sequence, int index) const {
    const entry* frame = find(sequence);
    // index must be below max_fragment_count: std::bitset::test throws std::out_of_range
    // otherwise, and a negative index converts to a huge value.
    return frame != nullptr && frame->named.test(static_cast<std::size_t>(index));
}

void repair_schedule::forget(std::int32_t sequence) {
    if (entry* frame = find(sequence)) frame->in_use = false;
}

// Takes the first due entry in array order, not the earliest, so call again until nothing is
// returned. Polled on time, a frame due at t asks at t, t+60, t+180 and t+420 ms, and is given up
// at t+660 ms, once requests_sent has reached 4.
std::optional<repair_schedule::due_frame> repair_schedule::take_due(clock::time_point now) {
    for (entry& frame : entries_) {
        if (!frame.in_use || frame.due > now) continue;
        if (frame.requests_sent == static_cast<int>(back_off.size())) {
            frame.in_use = false;
            return due_frame{frame.sequence, step::give_up};
        }
        frame.due = now + back_off[static_cast<std::size_t>(frame.requests_sent)];
        ++frame.requests_sent;
        return due_frame{frame.sequence, step::ask};
    }
    return std::nullopt;
}

// The time returned may already be past, when a due step has not been taken yet.
std::optional<repair_schedule::clock::time_point> repair_schedule::next_deadline() const {
    std::optional<clock::time_point> earliest;
    for (const entry& frame : entries_)
        if (frame.in_use && (!earliest || frame.due < *earliest)) earliest = frame.due;
    return earliest;
}

repair_schedule::entry* repair_schedule::find(std::int32_t sequence) {
    for (entry& frame : entries_)
        if (frame.in_use && frame.sequence == sequence) return &frame;
    return nullptr;
}

const repair_schedule::entry* repair_schedule::find(std::int32_t sequence) const {
    for (const entry& frame : entries_)
        if (frame.in_use && frame.sequence == sequence) return &frame;
    return nullptr;
}

}  // namespace livecam
