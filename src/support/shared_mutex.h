#pragma once

// A reader-writer mutex that clang's thread-safety analysis knows as a lock (libstdc++'s
// std::shared_mutex carries no annotations), and the scoped locks that hold it: a writer's,
// alone, and a reader's, beside other readers. Each is the standard one underneath.

#include <mutex>
#include <shared_mutex>

#include "support/thread_annotations.h"

namespace livecam {

class LIVECAM_CAPABILITY("mutex") shared_mutex {
private:
    friend class writer_lock;
    friend class reader_lock;
    std::shared_mutex native_;
};

// Holds the mutex alone from construction to destruction.
class LIVECAM_SCOPED_CAPABILITY writer_lock {
public:
    explicit writer_lock(shared_mutex& lock) LIVECAM_ACQUIRE(lock) : held_(lock.native_) {}
    ~writer_lock() LIVECAM_RELEASE() {}
    writer_lock(const writer_lock&) = delete;
    writer_lock& operator=(const writer_lock&) = delete;

private:
    std::unique_lock<std::shared_mutex> held_;
};

// Holds the mutex shared from construction to destruction.
class LIVECAM_SCOPED_CAPABILITY reader_lock {
public:
    explicit reader_lock(shared_mutex& lock) LIVECAM_ACQUIRE_SHARED(lock) : held_(lock.native_) {}
    ~reader_lock() LIVECAM_RELEASE() {}
    reader_lock(const reader_lock&) = delete;
    reader_lock& operator=(const reader_lock&) = delete;

private:
    std::shared_lock<std::shared_mutex> held_;
};

}  // namespace livecam
