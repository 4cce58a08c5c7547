/*
 * Exercises the environment-selected test camera end to end through origin_capture. The
 * test-camera variable is set before machine_cameras runs, and the device index used is the count
 * of cameras it returns, just past them. Each test starts a capture at a chosen size and rate and
 * reads the stamp of every delivered frame on the capture thread. It then waits, under a mutex
 * shared with that callback, until enough stamps have arrived.
 */
#include <gtest/gtest.h>

#include <mutex>

#include "capture/device_catalogue.h"
#include "capture/origin_capture.h"
#include "capture/test_stamp.h"
#include "machine_cameras.h"
#include "stamp_pictures.h"
#include "support/deadline.h"
#include "support/environment_variable.h"

namespace livecam::test {
namespace {

// The test camera through the real catalogue, camera layer and capture driver.
TEST(TestCamera, DeliversStampedFramesThroughTheCaptureDriver) {
    set_environment_variable(test_camera_variable, "Pattern Camera");
    const auto real = machine_cameras();

    std::mutex lock;
    std::vector<test_stamp> stamps;   // guarded by lock
    std::vector<std::uint32_t> ages;  // guarded by lock
    origin_capture capture;
    capture.set_width(320);
    capture.set_height(240);
    capture.set_frame_rate(10);
    // The index one past the listed machine cameras is where the test camera is expected.
    capture.set_device_index(static_cast<int>(real.size()));
    // Runs on the capture driver's thread, so both vectors are filled under lock. Frames whose
    // stamp cannot be read are skipped rather than failing the test.
    capture.set_frame_callback([&](unsigned char* frame) {
        const auto stamp = read_test_stamp(shown_pixels(frame, 320, 240).data(), 320, 240);
        const std::lock_guard guard(lock);
        if (stamp) {
            stamps.push_back(*stamp);
            // The age is kept as a 32-bit unsigned difference, so a stamp time later than now
            // wraps to a huge value and fails the 60000 ms check below.
            ages.push_back(monotonic_ms() - stamp->capture_ms);
        }
    });
    ASSERT_TRUE(capture.start());
    EXPECT_TRUE(wait_until([&] {
        const std::lock_guard guard(lock);
        return stamps.size() >= 5;
    }));
    capture.stop();

    const std::lock_guard guard(lock);
    ASSERT_GE(stamps.size(), 5u);
    // Starting at 1 compares each stamp with the one before it, so counters must strictly rise.
    // The first entry's age is not checked.
    for (std::size_t i = 1; i < stamps.size(); ++i) {
        EXPECT_GT(stamps[i].frame_counter, stamps[i - 1].frame_counter);
        EXPECT_LT(ages[i], 60000u);  // made by this run, not garbage
    }
}

// Requests 640x480 at 30 fps and passes on a single stamp read back at that size.
TEST(TestCamera, ScalesToARequestedSizeItDoesNotHave) {
    set_environment_variable(test_camera_variable, "Pattern Camera");
    const auto real = machine_cameras();

    std::mutex lock;
    std::optional<test_stamp> stamp;  // guarded by lock
    origin_capture capture;
    capture.set_width(640);
    capture.set_height(480);
    capture.set_frame_rate(30);
    capture.set_device_index(static_cast<int>(real.size()));
    capture.set_frame_callback([&](unsigned char* frame) {
        const auto read = read_test_stamp(shown_pixels(frame, 640, 480).data(), 640, 480);
        const std::lock_guard guard(lock);
        if (read) stamp = read;
    });
    ASSERT_TRUE(capture.start());
    EXPECT_TRUE(wait_until([&] {
        const std::lock_guard guard(lock);
        return stamp.has_value();
    }));
}

}  // namespace
}  // namespace livecam::test
