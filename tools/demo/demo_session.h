#pragma once

#include <csignal>

#include "options.h"

namespace demo {

// Runs the demo in the mode the options ask for until q, a closed window, the time limit or
// interrupted. Prints one status line a second. Throws std::exception with a message that
// says what is wrong (no display, no relay, no such camera).
void run_session(const options& options, volatile std::sig_atomic_t& interrupted);

}  // namespace demo
