#pragma once

#include <atomic>
#include <cstdint>

namespace livecam {

// Running totals of the sending pipeline, for the process's one actor: they start at 0 when
// it is made. The capture thread adds to them; any thread may read them.
struct frame_counters {
    std::atomic<std::uint64_t> captured{0};      // frames handed to the pipeline
    std::atomic<std::uint64_t> encoded{0};       // pictures the encoder made a frame of
    std::atomic<std::uint64_t> sent{0};          // encoded frames sent whole
    std::atomic<std::uint64_t> failed_sends{0};  // encoded frames whose sending failed
    std::atomic<std::uint64_t> drawn{0};         // frames drawn into the local view

    void reset();
};

frame_counters& sending_counters();

}  // namespace livecam
