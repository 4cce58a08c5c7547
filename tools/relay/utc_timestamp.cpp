/*
 * Formats a system-clock time as UTC ISO 8601 text, cut down to milliseconds.
 */
#include "utc_timestamp.h"

#include <cstdio>

namespace livecam::relay {

std::string utc_timestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // floor rather than truncation, so a time before 1970 still gets the right date and a time of
    // day between 0 and 24 h.
    const auto milliseconds = floor<std::chrono::milliseconds>(time);
    const auto day = floor<days>(milliseconds);
    const year_month_day date(day);
    const hh_mm_ss clock_time(milliseconds - day);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock_time.hours().count()),
                  static_cast<int>(clock_time.minutes().count()),
                  static_cast<int>(clock_time.seconds().count()),
                  static_cast<int>(clock_time.subseconds().count()));
    return text;
}

}  // namespace livecam::relay
