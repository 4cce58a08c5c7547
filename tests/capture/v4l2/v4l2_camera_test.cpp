/*
 * Checks that a V4L2 node which is not a camera, /dev/null, is refused by v4l2_camera::open and by
 * a streaming_camera_device whose source lists only that node. The device reports the failure with
 * the record's name and path on stderr and then has no frame to give.
 */
#include "capture/v4l2/v4l2_camera.h"

#include <gtest/gtest.h>

#include "capture/streaming_camera_device.h"
#include "support/capture_request.h"

namespace livecam::test {
namespace {

TEST(V4l2Camera, ANodeThatIsNoCameraFailsToPrepare) {
    const CaptureDeviceRecord not_a_camera{"Null Device", "/dev/null"};
    EXPECT_EQ(v4l2_camera::open(not_a_camera.devicePath), nullptr);
    streaming_camera_device device(streaming_camera_source{
        [&](std::vector<CaptureDeviceRecord>& list) { list.push_back(not_a_camera); },
        [](const CaptureDeviceRecord& record) { return v4l2_camera::open(record.devicePath); }});
    auto format = requested(320, 240, 10);
    // stderr is captured here so the failure message printed by openDevice can be compared
    // exactly.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(device.openDevice("", "", format));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed preparing media! \nfriendlyName: Null Device\ndevicePath: /dev/null\n");
    // After the failed open, takeFrame returns null.
    EXPECT_EQ(device.takeFrame(), nullptr);
}

}  // namespace
}  // namespace livecam::test
