/*
 * Keeps each thread's last failure message in a fixed thread-local buffer and turns the exception
 * being handled into a result code, so guarded() can report failures without letting an exception
 * reach the host; it also gives result codes their names.
 */
#include "c_interface/call_guard.h"

#include <boost/system/system_error.hpp>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <system_error>

namespace livecam {
namespace {

// The calling thread's last failure. A fixed buffer, so that recording a failure allocates
// nothing (it must work after std::bad_alloc) and the thread-local needs no destructor.
thread_local char last_error[512] = "";

}  // namespace

livecam_result fail(livecam_result result, const char* message) noexcept {
    std::snprintf(last_error, sizeof last_error, "%s", message);
    return result;
}

livecam_result null_argument(const char* function, const char* argument) noexcept {
    std::snprintf(last_error, sizeof last_error, "%s: %s is null", function, argument);
    return LIVECAM_INVALID_ARGUMENT;
}

livecam_result fail_with_current_exception() noexcept {
    try {
        // Rethrows the active exception to sort it by type; the handlers are tried top to bottom,
        // so the narrower ones must stay above std::exception, which would otherwise take them.
        // Called with no active exception, the bare throw ends the program.
        throw;
    } catch (const std::bad_alloc&) {
        return fail(LIVECAM_OUT_OF_MEMORY, "out of memory");
    } catch (const std::invalid_argument& error) {
        return fail(LIVECAM_INVALID_ARGUMENT, error.what());
    } catch (const boost::system::system_error& error) {
        return fail(LIVECAM_SYSTEM_ERROR, error.what());
    } catch (const std::system_error& error) {
        return fail(LIVECAM_SYSTEM_ERROR, error.what());
    } catch (const std::exception& error) {
        return fail(LIVECAM_RUNTIME_ERROR, error.what());
    } catch (...) {
        return fail(LIVECAM_UNKNOWN_ERROR, "unknown failure");
    }
}

}  // namespace livecam

const char* livecam_last_error_message(void) {
    // Returns the calling thread's buffer; a successful call does not clear it, so the message
    // stays that of the thread's latest failure.
    return livecam::last_error;
}

const char* livecam_result_name(livecam_result result) {
    switch (result) {
        case LIVECAM_OK:
            return "LIVECAM_OK";
        case LIVECAM_INVALID_ARGUMENT:
            return "LIVECAM_INVALID_ARGUMENT";
        case LIVECAM_SYSTEM_ERROR:
            return "LIVECAM_SYSTEM_ERROR";
        case LIVECAM_RUNTIME_ERROR:
            return "LIVECAM_RUNTIME_ERROR";
        case LIVECAM_OUT_OF_MEMORY:
            return "LIVECAM_OUT_OF_MEMORY";
        case LIVECAM_UNKNOWN_ERROR:
            return "LIVECAM_UNKNOWN_ERROR";
    }
    return "unknown result";
}
