#pragma once

// The system's millisecond tick count, by which the capture loop paces itself; linux/ and
// win32/ each define it.

#include <cstdint>

namespace livecam {

// Milliseconds from a fixed start, 32 bits, wrapping.
std::uint32_t system_tick_ms();

}  // namespace livecam
