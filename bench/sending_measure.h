#pragma once

// Shared by the sending benchmarks: the test camera, order statistics, reading a pane's test
// stamp, and CPU time.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "capture/test_stamp.h"
#include "livecam/devices.h"
#include "support/x_server.h"

namespace livecam::bench {

inline int test_camera_index() {
    constexpr const char* name = "livecam bench camera";
    setenv("LIVECAM_TEST_CAMERA", name, 1);
    for (unsigned int index = 0; const char* found = get_device_name_by_index(index); ++index)
        if (std::string(found) == name) return static_cast<int>(index);
    throw std::runtime_error("the test camera is not listed");
}

// The value below which `share` of the values lie (nearest rank).
inline double percentile(std::vector<double> values, double share) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto rank =
        static_cast<std::size_t>(share * static_cast<double>(values.size() - 1) + 0.5);
    return values[rank];
}

inline double cpu_milliseconds(clockid_t clock = CLOCK_PROCESS_CPUTIME_ID) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// Records, for every new picture that appears in one rectangle of a window, its age (now
// minus the capture time in its stamp) when it was first seen.
class age_sampler {
public:
    age_sampler(const test::test_window& window, int x, int y, int width, int height)
        : window_(window), x_(x), y_(y), width_(width), height_(height) {}

    void look() {
        const std::vector<std::uint32_t> pixels = window_.read(x_, y_, width_, height_);
        const std::uint32_t now = monotonic_ms();
        const auto stamp = read_test_stamp(pixels.data(), width_, height_);
        if (!stamp || stamp->frame_counter == last_) return;
        last_ = stamp->frame_counter;
        ages_.push_back(static_cast<double>(now - stamp->capture_ms));
    }
    std::vector<double> take() { return std::exchange(ages_, {}); }

private:
    const test::test_window& window_;
    int x_, y_, width_, height_;
    std::optional<std::uint32_t> last_;
    std::vector<double> ages_;
};

}  // namespace livecam::bench
