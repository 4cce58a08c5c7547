#pragma once

// The host's log handler (livecam/log.h), as the library's parts use it. Any thread may call
// these functions.

#include <string>

#include "livecam/log.h"

namespace livecam {

// Whether the host has set a handler: a cheap check before a message is put together.
bool log_handler_set() noexcept;
// Hands message to the host's handler; false when none is set. What the handler throws is
// dropped.
bool log_to_host(livecam_log_level level, const char* message) noexcept;
// To the host's handler, or without one to the standard error stream as a line of its own.
void log_or_print(livecam_log_level level, const std::string& line);

}  // namespace livecam
