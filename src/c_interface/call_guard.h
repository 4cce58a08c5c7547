#pragma once

// How the C interface turns the C++ layer's exceptions into result codes: every C function
// runs its body through guarded(), so no exception crosses into the host, and every failure
// leaves a readable message for the calling thread.

#include "livecam/livecam.h"

namespace livecam {

// Records `message` as the calling thread's last error and returns `result`. Never fails: the
// message is cut to the thread's fixed buffer.
livecam_result fail(livecam_result result, const char* message) noexcept;

// Inside a catch block: the result for the exception being handled, its message recorded.
livecam_result fail_with_current_exception() noexcept;

// LIVECAM_INVALID_ARGUMENT with "FUNCTION: ARGUMENT is null".
livecam_result null_argument(const char* function, const char* argument) noexcept;

// Runs `body`; LIVECAM_OK when it returns, the failure's result when it throws.
template <class Body>
livecam_result guarded(Body&& body) noexcept {
    try {
        body();
        return LIVECAM_OK;
    } catch (...) {
        return fail_with_current_exception();
    }
}

// Stores a start call's outcome where the host asked for it.
inline void report_started(int* started, bool value) noexcept {
    if (started != nullptr) *started = value ? 1 : 0;
}

}  // namespace livecam
