#pragma once

// How a statistics record reaches a host that may have been built against an older, shorter
// record: the host's `size` says how many bytes it has, and it gets the fields that fit.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "c_interface/call_guard.h"

namespace livecam {

// Copies the leading bytes of `filled` that fit in the caller's out->size into *out, with
// size set to their number. A size smaller than the size field itself is
// LIVECAM_INVALID_ARGUMENT, and *out is left as it is.
template <class Record>
livecam_result hand_out(Record filled, Record* out, const char* function) noexcept {
    std::uint32_t room = 0;
    std::memcpy(&room, out, sizeof room);  // the host's record may be shorter than Record
    if (room < sizeof room) {
        char message[160];
        std::snprintf(message, sizeof message,
                      "%s: size %u is smaller than the size field; set it to sizeof the record",
                      function, static_cast<unsigned int>(room));
        return fail(LIVECAM_INVALID_ARGUMENT, message);
    }
    const auto bytes = static_cast<std::uint32_t>(std::min<std::size_t>(room, sizeof filled));
    filled.size = bytes;
    std::memcpy(out, &filled, bytes);
    return LIVECAM_OK;
}

}  // namespace livecam
