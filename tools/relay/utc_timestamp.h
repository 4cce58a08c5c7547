#pragma once

// The time of a statistics line, as ISO 8601 in UTC to the millisecond:
// 2026-03-14T09:26:53.589Z.

#include <chrono>
#include <string>

namespace livecam::relay {

std::string utc_timestamp(std::chrono::system_clock::time_point time);

}  // namespace livecam::relay
