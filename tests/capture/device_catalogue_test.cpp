#include "capture/device_catalogue.h"

#include <gtest/gtest.h>

#include "livecam/devices.h"
#include "machine_cameras.h"
#include "support/environment_variable.h"

// Each test case runs in a process of its own, so every case starts with no list made.
namespace livecam::test {
namespace {

unsigned real_device_count() {
    return static_cast<unsigned>(machine_cameras().size());
}

TEST(DeviceCatalogue, TheTestCameraFollowsTheRealDevices) {
    set_environment_variable(test_camera_variable, "Pattern Camera");
    const unsigned real = real_device_count();
    const char* name = get_device_name_by_index(real);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Pattern Camera");
    EXPECT_EQ(get_device_name_by_index(real), name);  // the same text every time
    EXPECT_EQ(get_device_name_by_index(real + 1), nullptr);
    EXPECT_EQ(get_device_name_by_index(0xFFFFFFFFu), nullptr);

    const auto& devices = capture_device_list();
    ASSERT_EQ(devices.size(), real + 1);
    EXPECT_EQ(devices.back().friendlyName, "Pattern Camera");
    EXPECT_EQ(devices.back().devicePath, "test:pattern");
    EXPECT_EQ(devices.back().identifier, "DSHOW_CAPTURE_DEVICE");
}

TEST(DeviceCatalogue, EachListIsMadeOnceAndNeverRefreshed) {
    remove_environment_variable(test_camera_variable);
    const unsigned real = real_device_count();
    EXPECT_EQ(get_device_name_by_index(real), nullptr);
    const auto names = capture_device_names();

    // A device that appears later is not seen by the naming list already made ...
    set_environment_variable(test_camera_variable, "Late Camera");
    EXPECT_EQ(get_device_name_by_index(real), nullptr);
    EXPECT_EQ(capture_device_names(), names);

    // ... but is in the capture list made after it, which then stays as it was made.
    const auto& devices = capture_device_list();
    ASSERT_EQ(devices.size(), real + 1);
    EXPECT_EQ(devices.back().friendlyName, "Late Camera");
    remove_environment_variable(test_camera_variable);
    EXPECT_EQ(&capture_device_list(), &devices);
    EXPECT_EQ(capture_device_list().size(), real + 1);
}

}  // namespace
}  // namespace livecam::test
