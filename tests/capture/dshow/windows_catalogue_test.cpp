#include <gtest/gtest.h>

#include <atomic>

#include "capture/device_catalogue.h"
#include "capture/origin_capture.h"
#include "livecam/devices.h"
#include "machine_cameras.h"
#include "support/deadline.h"
#include "support/environment_variable.h"

// The catalogue and the capture driver through DirectShow's device enumerator on a machine
// without cameras (as under Wine here). Each case runs in a process of its own.
namespace livecam::test {
namespace {

class WindowsCatalogue : public testing::Test {
protected:
    void SetUp() override {
        if (!machine_cameras().empty()) GTEST_SKIP() << "this machine has video input devices";
    }
};

TEST_F(WindowsCatalogue, WithoutCamerasNoNameIsGivenAndNoStartSucceeds) {
    remove_environment_variable(test_camera_variable);
    for (const unsigned index : {0u, 1u, 0xFFFFFFFFu})
        EXPECT_EQ(get_device_name_by_index(index), nullptr);
    EXPECT_TRUE(capture_device_list().empty());
    origin_capture capture;
    capture.set_width(320);
    capture.set_height(240);
    for (const int index : {0, 1, -1}) {
        capture.set_device_index(index);
        EXPECT_FALSE(capture.start());
        EXPECT_TRUE(capture.running());  // a refused start keeps the mark
        capture.stop();
    }
}

TEST_F(WindowsCatalogue, TheTestCameraIsTheOnlyDeviceAndDeliversFrames) {
    set_environment_variable(test_camera_variable, "Pattern Camera");
    EXPECT_STREQ(get_device_name_by_index(0), "Pattern Camera");
    EXPECT_EQ(get_device_name_by_index(1), nullptr);

    std::atomic<int> frames{0};
    origin_capture capture;
    capture.set_width(320);
    capture.set_height(240);
    capture.set_frame_rate(10);
    capture.set_frame_callback([&frames](unsigned char*) { ++frames; });
    capture.set_device_index(0);
    testing::internal::CaptureStderr();
    ASSERT_TRUE(capture.start());
    EXPECT_TRUE(wait_until([&] { return frames >= 3; }));
    capture.stop();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
}  // namespace livecam::test
