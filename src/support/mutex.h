#pragma once

// A mutex that clang's thread-safety analysis knows as a lock (libstdc++'s std::mutex carries
// no annotations), the scoped lock that holds it, and a condition variable that waits through
// that lock. Each is the standard one underneath.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>

#include "support/thread_annotations.h"

namespace livecam {

class LIVECAM_CAPABILITY("mutex") mutex {
public:
    void lock() LIVECAM_ACQUIRE() { native_.lock(); }
    void unlock() LIVECAM_RELEASE() { native_.unlock(); }

private:
    friend class mutex_lock;
    std::mutex native_;
};

// Holds the mutex from construction to destruction.
class LIVECAM_SCOPED_CAPABILITY mutex_lock {
public:
    explicit mutex_lock(mutex& lock) LIVECAM_ACQUIRE(lock) : held_(lock.native_) {}
    ~mutex_lock() LIVECAM_RELEASE() {}
    mutex_lock(const mutex_lock&) = delete;
    mutex_lock& operator=(const mutex_lock&) = delete;

private:
    friend class condition_variable;
    std::unique_lock<std::mutex> held_;
};

class condition_variable {
public:
    void notify_all() { native_.notify_all(); }
    // Waits until `done` returns true or `duration` has passed, with the lock given up while
    // waiting; returns what `done` returned last. `done` runs with the lock held: a lambda
    // that reads guarded members says so with LIVECAM_REQUIRES.
    template <typename Rep, typename Period, typename Predicate>
    bool wait_for(mutex_lock& lock, std::chrono::duration<Rep, Period> duration, Predicate done) {
        return native_.wait_for(lock.held_, duration, std::move(done));
    }
    // The same until the clock reaches `deadline`.
    template <typename Clock, typename Duration, typename Predicate>
    bool wait_until(mutex_lock& lock, std::chrono::time_point<Clock, Duration> deadline,
                    Predicate done) {
        return native_.wait_until(lock.held_, deadline, std::move(done));
    }

private:
    std::condition_variable native_;
};

}  // namespace livecam
