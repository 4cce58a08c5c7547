#include "capture/system_tick.h"

#include "capture/test_stamp.h"

namespace livecam {

// The monotonic clock, which the test stamp uses too.
std::uint32_t system_tick_ms() {
    return monotonic_ms();
}

}  // namespace livecam
