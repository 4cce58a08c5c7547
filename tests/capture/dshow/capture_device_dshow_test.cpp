#include "capture/dshow/capture_device_dshow.h"

#include <gtest/gtest.h>

#include <memory>

#include "capture/dshow/media_type.h"
#include "fake_media_sample.h"
#include "support/capture_request.h"

namespace livecam::test {
namespace {

constexpr std::size_t frame_bytes = 320 * 240 * 3;

struct missing_device_case {
    const char* name;
    const char* path;
};

// No video input device exists here, so every request names a device that is not present.
TEST(CaptureDeviceDShow, AMissingDeviceIsReportedWithTheRequestedTexts) {
    const missing_device_case cases[] = {
        {"", ""},
        {"Unplugged Camera", ""},
        {"", "\\\\?\\usb#vid_046d&pid_0825#unplugged"},
        {"Unplugged Camera", "\\\\?\\usb#vid_046d&pid_0825#unplugged"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " | " + c.path);
        auto device = std::make_unique<CaptureDeviceDShow>();
        auto format = requested(320, 240, 10);
        testing::internal::CaptureStderr();
        EXPECT_FALSE(device->openDevice(c.name, c.path, format));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  std::string("Failed preparing media! \nfriendlyName: ") + c.name +
                      "\ndevicePath: " + c.path + "\n");
        EXPECT_EQ(device->takeFrame(), nullptr);
        EXPECT_EQ(format.width, 320);  // the caller's format is left alone
        testing::internal::CaptureStderr();
        device.reset();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    }
}

TEST(CaptureDeviceDShow, IsItsOwnSampleGrabberCallbackAndCountsWithoutOwning) {
    CaptureDeviceDShow device;
    ISampleGrabberCB& callback = device;
    void* object = &device;
    EXPECT_EQ(callback.QueryInterface(IID_IBaseFilter, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);

    ASSERT_EQ(callback.QueryInterface(IID_ISampleGrabberCB, &object), S_OK);
    EXPECT_EQ(object, static_cast<ISampleGrabberCB*>(&device));
    ASSERT_EQ(callback.QueryInterface(IID_IUnknown, &object), S_OK);
    EXPECT_EQ(object, static_cast<IUnknown*>(&device));
    // Each answer took a reference; AddRef and Release return the count as it was.
    EXPECT_EQ(callback.AddRef(), 2u);
    EXPECT_EQ(callback.Release(), 3u);
    EXPECT_EQ(callback.Release(), 2u);
    EXPECT_EQ(callback.Release(), 1u);
    // The count reaching 0, or going below, leaves the object alive: the driver owns it.
    EXPECT_EQ(callback.Release(), 0u);
    EXPECT_EQ(callback.AddRef(), static_cast<ULONG>(-1));
    EXPECT_EQ(callback.BufferCB(0, nullptr, 0), E_NOTIMPL);
}

TEST(CaptureDeviceDShow, AFullSlotDropsNewSamplesUntilTheFrameIsReturned) {
    fake_media_sample first(frame_bytes);
    fake_media_sample second(frame_bytes);
    {
        CaptureDeviceDShow device;
        EXPECT_EQ(device.takeFrame(), nullptr);

        EXPECT_EQ(device.SampleCB(0.0, &first), S_OK);
        EXPECT_EQ(first.references(), 1);
        EXPECT_EQ(device.SampleCB(0.1, &second), S_FALSE);
        EXPECT_EQ(second.references(), 0);
        // The held sample's own buffer, as often as it is asked for.
        EXPECT_EQ(device.takeFrame(), first.buffer());
        EXPECT_EQ(device.takeFrame(), first.buffer());

        device.returnFrame();
        EXPECT_EQ(first.references(), 0);
        EXPECT_EQ(device.takeFrame(), nullptr);
        device.returnFrame();  // nothing held: nothing happens
        EXPECT_EQ(first.references(), 0);

        EXPECT_EQ(device.SampleCB(0.2, &second), S_OK);
        EXPECT_EQ(device.takeFrame(), second.buffer());
        EXPECT_EQ(second.references(), 1);
    }
    // Destruction gives back the sample still held.
    EXPECT_EQ(second.references(), 0);
}

struct rate_case {
    REFERENCE_TIME time_per_frame;
    double fps;
};

TEST(CaptureDeviceDShow, ReadsTheFrameRateBackToTwoDecimals) {
    const rate_case cases[] = {
        {1000000, 10.00}, {333333, 30.00}, {333667, 29.97}, {666667, 15.00},
        {400000, 25.00},  {0, 0.0},        {-1, 0.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.time_per_frame);
        EXPECT_DOUBLE_EQ(frameRateFromTimePerFrame(c.time_per_frame), c.fps);
    }
}

}  // namespace
}  // namespace livecam::test
