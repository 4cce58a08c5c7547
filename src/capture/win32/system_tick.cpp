#include "capture/system_tick.h"

#include <windows.h>

namespace livecam {

// Milliseconds since the system started; wraps after 49.7 days.
std::uint32_t system_tick_ms() {
    return GetTickCount();
}

}  // namespace livecam
