#include "logging/log_handler.h"

#include <atomic>
#include <iostream>
#include <utility>

#include "support/shared_mutex.h"

namespace livecam {
namespace {

using handler_function = std::function<void(livecam_log_level, const char*)>;

// Messages take the lock shared while they call the handler, so several threads may log at
// once, and a new handler waits until no call of the old one is under way.
struct handler_slot {
    shared_mutex lock;
    handler_function handler LIVECAM_GUARDED_BY(lock);
    std::atomic<bool> set{false};
};

handler_slot& slot() {
    static handler_slot instance;
    return instance;
}

}  // namespace

void set_log_handler(handler_function handler) {
    handler_slot& current = slot();
    const writer_lock guard(current.lock);
    current.set.store(static_cast<bool>(handler), std::memory_order_relaxed);
    current.handler = std::move(handler);
}

bool log_handler_set() noexcept {
    return slot().set.load(std::memory_order_relaxed);
}

bool log_to_host(livecam_log_level level, const char* message) noexcept {
    if (!log_handler_set()) return false;
    handler_slot& current = slot();
    const reader_lock guard(current.lock);
    if (!current.handler) return false;
    try {
        current.handler(level, message);
    } catch (...) {
        // A host's failure to take a message ends that message only.
    }
    return true;
}

void log_or_print(livecam_log_level level, const std::string& line) {
    if (!log_to_host(level, line.c_str())) std::cerr << line << std::endl;
}

}  // namespace livecam

void livecam_set_log_handler(livecam_log_handler handler, void* context) {
    try {
        if (handler == nullptr) {
            livecam::set_log_handler(nullptr);
            return;
        }
        livecam::set_log_handler([handler, context](livecam_log_level level, const char* message) {
            handler(level, message, context);
        });
    } catch (...) {
        // Nothing crosses into a C host; the function's two pointers fit std::function's own
        // room and the lock does not fail in practice.
    }
}
