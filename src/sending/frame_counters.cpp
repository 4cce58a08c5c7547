/*
 * Keeps the one process-wide set of sending counters, created on first use, and zeroes all five
 * together.
 */
#include "sending/frame_counters.h"

namespace livecam {

void frame_counters::reset() {
    for (auto* counter : {&captured, &encoded, &sent, &failed_sends, &drawn})
        counter->store(0, std::memory_order_relaxed);
}

frame_counters& sending_counters() {
    static frame_counters counters;
    return counters;
}

}  // namespace livecam
