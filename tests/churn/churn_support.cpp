/*
 * Provides the machinery of the churn tests. A watchdog thread aborts the process once a time
 * limit passes, first printing what the test thread and each host thread were doing. A churn runs
 * host threads that call randomly chosen operations and collects their failures. Helpers find the
 * test camera by name and tell whether a window shows stamps that keep advancing. Churn threads
 * report their current step to the watchdog through note, and finish joins them all before
 * returning the collected failures.
 */
#include "churn/churn_support.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <optional>
#include <stdexcept>

#include "capture/test_stamp.h"
#include "livecam/devices.h"
#include "support/deadline.h"

namespace livecam::test {
namespace {

constexpr const char* test_camera_name = "livecam churn camera";
// Marks a host-thread slot as running nothing; the watchdog leaves such slots out of its report.
constexpr const char* idle = nullptr;

}  // namespace

watchdog::watchdog(std::string test_name, std::chrono::seconds limit)
    : test_name_(std::move(test_name)), limit_(limit), watcher_([this] { watch(); }) {}

watchdog::~watchdog() {
    {
        std::lock_guard guard(lock_);
        // Set under the lock, so watch cannot miss it between checking the predicate and starting
        // to wait.
        finished_ = true;
    }
    wake_.notify_all();
    // Joined here, so the watchdog must outlive every churn that notes to it.
    watcher_.join();
}

void watchdog::watch() {
    std::unique_lock guard(lock_);
    // The predicate form ignores spurious wake-ups and returns false only when the limit passes
    // with finished_ still unset.
    if (wake_.wait_for(guard, limit_, [this] { return finished_; })) return;
    std::fprintf(stderr, "%s did not finish within %lld s (a deadlock or a lost wake-up?)\n",
                 test_name_.c_str(), static_cast<long long>(limit_.count()));
    std::fprintf(stderr, "  test thread: %s\n", stage_.load());
    for (int index = 0; index < max_threads; ++index)
        if (const char* what = threads_[index].load(); what != idle)
            std::fprintf(stderr, "  host thread %d: %s\n", index, what);
    std::fflush(stderr);
    // Aborts rather than throws, so a hung test ends the whole run right after this report.
    std::abort();
}

churn::churn(watchdog& guard, unsigned seed) : guard_(guard), seed_(seed) {}

churn::~churn() {
    // Joins any threads the test did not finish; their failures are then discarded.
    finish();
}

void churn::add_random_caller(std::vector<churn_operation> operations, int rounds) {
    add_thread("random caller", [this, operations = std::move(operations), rounds,
                                 seed = seed_ + static_cast<unsigned>(threads_.size())](
                                    const std::function<void(const char*)>& note) {
        std::mt19937 random(seed);
        // operations must not be empty, since the upper bound is size minus one.
        std::uniform_int_distribution<std::size_t> pick(0, operations.size() - 1);
        for (int round = 0; round < rounds; ++round) {
            const churn_operation& operation = operations[pick(random)];
            // Notes the operation before running it, so a hang is reported with the operation's
            // name.
            note(operation.name);
            try {
                operation.run(random);
            } catch (const std::exception& error) {
                fail(std::string(operation.name) + " (seed " + std::to_string(seed) + ", round " +
                     std::to_string(round) + ") threw: " + error.what());
            }
        }
    });
}

void churn::add_thread(const char* name,
                       std::function<void(const std::function<void(const char*)>& note)> body) {
    const int index = static_cast<int>(threads_.size());
    // The watchdog has max_threads slots, so an extra thread is refused before any slot is
    // touched.
    if (index >= watchdog::max_threads) throw std::logic_error("too many churn threads");
    guard_.note(index, name);
    threads_.emplace_back([this, index, name, body = std::move(body)] {
        try {
            body([this, index](const char* what) { guard_.note(index, what); });
        } catch (const std::exception& error) {
            fail(std::string(name) + " threw: " + error.what());
        }
        // The slot returns to idle when the body ends, whether it returned or threw.
        guard_.note(index, idle);
    });
}

std::vector<std::string> churn::finish() {
    // The joinable check lets finish run twice, since the destructor calls it again.
    for (auto& thread : threads_)
        if (thread.joinable()) thread.join();
    std::lock_guard guard(failures_lock_);
    return failures_;
}

void churn::fail(const std::string& message) {
    std::lock_guard guard(failures_lock_);
    failures_.push_back(message);
}

int test_camera_index() {
    setenv("LIVECAM_TEST_CAMERA", test_camera_name, 1);
    // Walks the names from index 0 until a null name ends the list. The variable is set first so
    // that the test camera is listed.
    for (unsigned int index = 0; const char* name = get_device_name_by_index(index); ++index)
        if (std::string(name) == test_camera_name) return static_cast<int>(index);
    throw std::runtime_error("the test camera is not listed");
}

bool shows_moving_pictures(const test_window& window, int x, int y, int width, int height,
                           std::uint32_t frames) {
    std::optional<std::uint32_t> first;
    return wait_until(
        [&] {
            const std::vector<std::uint32_t> pixels = window.read(x, y, width, height);
            const auto stamp = read_test_stamp(pixels.data(), width, height);
            if (!stamp) return false;
            if (!first) first = stamp->frame_counter;
            // The first stamp read sets the baseline. The unsigned difference still counts forward
            // across a counter wrap, and the result is true once the counter has advanced by
            // frames.
            return stamp->frame_counter - *first >= frames;
        },
        std::chrono::seconds(20));
}

}  // namespace livecam::test
