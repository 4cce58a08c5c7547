// Frames a second through the capture driver from the test camera at 320 x 240 and 10 frames a
// second, with a callback that takes 30 ms, and the age of each frame (from its stamp) when
// the callback gets it. The anchor is the requested rate.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <vector>

#include "capture/device_catalogue.h"
#include "capture/origin_capture.h"
#include "capture/test_stamp.h"
#include "stamp_pictures.h"

int main() {
    constexpr int requested_rate = 10;
    constexpr auto run_time = std::chrono::seconds(3);
    setenv(livecam::test_camera_variable, "Pattern Camera", 1);
    const auto devices = livecam::capture_device_list().size();

    std::mutex lock;
    std::vector<std::uint32_t> ages;  // guarded by lock
    livecam::origin_capture capture;
    capture.set_width(320);
    capture.set_height(240);
    capture.set_frame_rate(requested_rate);
    capture.set_device_index(static_cast<int>(devices) - 1);
    capture.set_frame_callback([&](unsigned char* frame) {
        const auto stamp =
            livecam::read_test_stamp(livecam::test::shown_pixels(frame, 320, 240).data(), 320, 240);
        const std::uint32_t now = livecam::monotonic_ms();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));  // encoding and sending
        const std::lock_guard guard(lock);
        if (stamp) ages.push_back(now - stamp->capture_ms);
    });
    if (!capture.start()) {
        std::puts("the test camera did not start");
        return 1;
    }
    std::this_thread::sleep_for(run_time);
    capture.stop();

    const std::lock_guard guard(lock);
    const double rate = static_cast<double>(ages.size()) / run_time.count();
    std::uint64_t total_age = 0;
    for (const auto age : ages) total_age += age;
    const double mean_age = ages.empty() ? 0.0 : static_cast<double>(total_age) / ages.size();
    const std::uint32_t max_age = ages.empty() ? 0 : *std::max_element(ages.begin(), ages.end());
    std::printf("anchor: requested rate                %6.2f frames/s\n", double{requested_rate});
    std::printf("frames reaching the callback          %6.2f frames/s  (%.2fx anchor)\n", rate,
                rate / requested_rate);
    std::printf("frame age at the callback, mean / max %6.1f / %u ms  (frame period %d ms)\n",
                mean_age, max_age, 1000 / requested_rate);
    return 0;
}
