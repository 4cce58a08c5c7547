#pragma once

#include <chrono>
#include <thread>

namespace livecam::test {

using namespace std::chrono_literals;

// Polls `done` until it holds or `limit` has passed; returns whether it held.
// Every wait in the tests goes through here, so none can hang.
template <class Predicate>
bool wait_until(Predicate done, std::chrono::milliseconds limit = 10s,
                std::chrono::milliseconds step = 5ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

}  // namespace livecam::test
