#pragma once

// Pieces of the thread churn tests: host threads that call operations picked at random, a
// watchdog that turns a hang into a failed test, and the checks that pictures still move.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "support/x_server.h"

namespace livecam::test {

// One host call of a churn. `run` gets the calling thread's random source.
struct churn_operation {
    const char* name;
    std::function<void(std::mt19937& random)> run;
};

// Ends the test process with a message naming the stage and what every host thread is
// doing when the test has not finished within `limit`: a deadlocked call, join or wait
// fails the test instead of hanging it. Make it first in a test, so it guards the teardown
// too.
class watchdog {
public:
    static constexpr int max_threads = 16;

    watchdog(std::string test_name, std::chrono::seconds limit);
    ~watchdog();
    watchdog(const watchdog&) = delete;
    watchdog& operator=(const watchdog&) = delete;

    // What the test's own thread is doing now (a string literal).
    void stage(const char* what) { stage_.store(what); }
    // What host thread `index` is doing now (a string literal).
    void note(int index, const char* what) { threads_.at(index).store(what); }

private:
    void watch();

    const std::string test_name_;
    const std::chrono::seconds limit_;
    std::atomic<const char*> stage_{"starting"};
    std::array<std::atomic<const char*>, max_threads> threads_{};
    std::mutex lock_;
    std::condition_variable wake_;
    bool finished_ = false;  // guarded by lock_
    std::thread watcher_;
};

// Host threads calling operations at random. Each thread has its own seeded random source,
// so a failing run can be told apart by its seed. Exceptions that escape an operation are
// collected as failures.
class churn {
public:
    explicit churn(watchdog& guard, unsigned seed = 20261213);
    ~churn();
    churn(const churn&) = delete;
    churn& operator=(const churn&) = delete;

    // Starts one thread that makes `rounds` calls, each picked evenly from `operations`.
    void add_random_caller(std::vector<churn_operation> operations, int rounds);
    // Starts one thread that runs `body` once; it names its steps through `note`.
    void add_thread(const char* name,
                    std::function<void(const std::function<void(const char*)>& note)> body);
    // Waits for every thread (bounded by the watchdog); returns the failures collected.
    std::vector<std::string> finish();

private:
    void fail(const std::string& message);

    watchdog& guard_;
    const unsigned seed_;
    std::vector<std::thread> threads_;
    std::mutex failures_lock_;
    std::vector<std::string> failures_;  // guarded by failures_lock_
};

// Sets LIVECAM_TEST_CAMERA and returns the test camera's index in the device list. Call it
// before any thread starts: it changes the environment.
int test_camera_index();

// Whether the rectangle of the window shows stamped pictures whose frame counter moves on by
// `frames` within the wait's deadline.
bool shows_moving_pictures(const test_window& window, int x, int y, int width, int height,
                           std::uint32_t frames = 3);

}  // namespace livecam::test
