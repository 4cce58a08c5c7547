#pragma once

// When the receiver asks its relay again for the fragments a frame lacks: a first request at
// the time the frame is noted (at once when a later fragment shows the gap, or a short wait
// after the frame's latest fragment), then again after 60, 120 and 240 ms; a frame still
// incomplete 240 ms after its fourth request is given up. Bounded: a frame noted while the
// table is full is not repaired.
//
// Single-threaded; nothing is allocated.

#include <array>
#include <bitset>
#include <chrono>
#include <cstdint>
#include <optional>

#include "transport/datagram_header.h"

namespace livecam {

class repair_schedule {
public:
    using clock = std::chrono::steady_clock;
    static constexpr int capacity = 16;

    enum class step { ask, give_up };
    struct due_frame {
        std::int32_t sequence;
        step what;
    };

    // Notes an incomplete frame with its first request due at `due`; a frame noted already
    // keeps its schedule once a request for it has gone out, and takes the new time before.
    void note(std::int32_t sequence, clock::time_point due);
    bool noted(std::int32_t sequence) const;
    // Records the fragments a request named; whether a request named this fragment.
    void record_request(std::int32_t sequence, const std::bitset<max_fragment_count>& named);
    bool asked_for(std::int32_t sequence, int index) const;
    void forget(std::int32_t sequence);
    // Forgets every frame for which keep(sequence) is false.
    template <class Keep>
    void retain(Keep keep) {
        for (entry& frame : entries_)
            if (frame.in_use && !keep(frame.sequence)) frame.in_use = false;
    }

    // A frame whose next step is due at `now`, its schedule moved on past that step; nothing
    // when none is due. A frame given up is forgotten.
    std::optional<due_frame> take_due(clock::time_point now);
    // The earliest time a step is due; nothing when no frame is noted.
    std::optional<clock::time_point> next_deadline() const;

private:
    struct entry {
        bool in_use = false;
        std::int32_t sequence = 0;
        int requests_sent = 0;
        clock::time_point due;
        std::bitset<max_fragment_count> named;
    };

    entry* find(std::int32_t sequence);
    const entry* find(std::int32_t sequence) const;

    std::array<entry, capacity> entries_{};
};

}  // namespace livecam
