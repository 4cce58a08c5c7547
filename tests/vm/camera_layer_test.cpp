// The camera layer on the kernel's virtual camera driver (vivid): the catalogue, mode and
// rate setting, the picture layout, the one-frame slot, the fallback to another size and
// the messages for a missing device.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <set>
#include <thread>
#include <vector>

#include "capture/camera_platform.h"
#include "capture/mode_choice.h"
#include "capture/v4l2/v4l2_camera.h"
#include "colour_bars.h"
#include "livecam/devices.h"
#include "support/deadline.h"
#include "vivid_controls.h"
#include "vivid_devices.h"

namespace livecam::test {
namespace {

// One 320 x 240 picture at three bytes per pixel, matching the BGR format openDevice reports.
constexpr int frame_bytes = 320 * 240 * 3;

// Asks for 320 x 240 at 10 fps; the other format fields keep their defaults.
VideoManInputFormat requested_format() {
    VideoManInputFormat format;
    format.width = 320;
    format.height = 240;
    format.fps = 10;
    return format;
}

// Every /dev/videoN node that the driver describes as a video capture node.
std::set<std::string> capture_nodes() {
    std::set<std::string> nodes;
    for (const auto& entry : std::filesystem::directory_iterator("/dev")) {
        const std::string path = entry.path().string();
        if (!entry.path().filename().string().starts_with("video")) continue;
        // Opened read-only and non-blocking just to query the driver; nodes that fail to open or
        // answer VIDIOC_QUERYCAP are left out.
        const int node = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        v4l2_capability capability{};
        const bool described = node >= 0 && ioctl(node, VIDIOC_QUERYCAP, &capability) == 0;
        if (node >= 0) close(node);
        if (described)
            std::cout << "node " << path << " of " << capability.bus_info << ": device caps 0x"
                      << std::hex << capability.device_caps << std::dec << std::endl;
        // device_caps describes this node alone rather than the whole device, so a node of the
        // same driver that is not a capture node is not counted.
        if (described && (capability.device_caps & V4L2_CAP_VIDEO_CAPTURE)) nodes.insert(path);
    }
    return nodes;
}

// Polls takeFrame for up to 20 s and returns nullptr if no frame came, which callers assert
// against.
unsigned char* wait_for_frame(camera_device& device) {
    unsigned char* frame = nullptr;
    wait_until([&] { return (frame = device.takeFrame()) != nullptr; }, 20s);
    return frame;
}

TEST(Catalogue, ListsTheCaptureNodesWithTheirNames) {
    const auto devices = platform_devices();
    std::set<std::string> listed;
    for (const auto& device : devices) {
        std::cout << "device \"" << device.friendlyName << "\" at " << device.devicePath
                  << ", modes " << describe(modes_of(device.devicePath)) << std::endl;
        EXPECT_TRUE(device.friendlyName.starts_with("vivid")) << device.friendlyName;
        listed.insert(device.devicePath);
    }
    // At least two nodes are needed, for the native and scaled cases below.
    EXPECT_GE(devices.size(), 2u);
    // The catalogue must list exactly the capture nodes found by querying /dev.
    EXPECT_EQ(listed, capture_nodes());
    for (unsigned index = 0; index < devices.size(); ++index) {
        const char* name = get_device_name_by_index(index);
        ASSERT_NE(name, nullptr) << index;
        EXPECT_EQ(name, devices[index].friendlyName);
    }
    // One past the last index has no name.
    EXPECT_EQ(get_device_name_by_index(static_cast<unsigned>(devices.size())), nullptr);
}

TEST(Modes, NativeSizeIsDeliveredUnscaled) {
    const auto device = device_with_320x240(true);
    ASSERT_TRUE(device) << "no node offers 320x240";
    std::cout << "native 320x240 on " << device->devicePath << std::endl;
    const auto input = v4l2_camera::open(device->devicePath);
    ASSERT_TRUE(input);
    // setMode returns the mode actually delivered, which on an unscaled node must be exactly 320 x
    // 240; the rate is only printed, not checked.
    const auto delivered = input->setMode({320, 240}, frame_interval_for(10));
    ASSERT_TRUE(delivered);
    EXPECT_EQ(*delivered, (camera_mode{320, 240}));
    std::cout << "asked for 10 fps, the node runs at "
              << frame_rate_from_interval(input->frameInterval()) << " fps" << std::endl;
}

// The rate is set and read back on the node that takes one (vivid's webcam input).
class Rate : public testing::TestWithParam<double> {};

TEST_P(Rate, IsSetAndReadBack) {
    const auto device = device_with_320x240(false);
    ASSERT_TRUE(device);
    const auto camera = make_camera_device();
    auto format = requested_format();
    format.fps = GetParam();
    // openDevice writes the connected format back into format, which is then checked field by
    // field.
    ASSERT_TRUE(camera->openDevice(device->friendlyName, device->devicePath, format));
    EXPECT_EQ(format.fps, GetParam());
    EXPECT_EQ(format.width, 320);
    EXPECT_EQ(format.height, 240);
    EXPECT_EQ(format.pixelFormat, pixel_format_bgr24);
}

// Two different rates, so a node that ignored the request would fail at least one.
INSTANTIATE_TEST_SUITE_P(Vivid, Rate, testing::Values(10.0, 5.0));

// Both kinds of node: the one with a native 320 x 240 mode and the one that is scaled.
class Pictures : public testing::TestWithParam<bool> {};

TEST_P(Pictures, ArriveAsBgrWithRowsBottomUp) {
    const auto device = device_with_320x240(GetParam());
    ASSERT_TRUE(device);
    const auto modes = modes_of(device->devicePath);
    // Picks the camera mode to capture in for a 320 x 240 request.
    const auto chosen = choose_camera_mode(modes, {320, 240});
    ASSERT_TRUE(chosen);
    std::cout << device->devicePath << ": camera mode " << chosen->width << "x" << chosen->height
              << " for 320x240" << std::endl;
    // The ratios must match: 640 x 480 gives 640 * 240 = 153600 = 480 * 320, whereas 640 x 360
    // would fail.
    EXPECT_EQ(chosen->width * 240, chosen->height * 320) << "the picture would be distorted";
    ASSERT_TRUE(show_horizontal_bars(device->devicePath, false));

    const auto camera = make_camera_device();
    auto format = requested_format();
    ASSERT_TRUE(camera->openDevice(device->friendlyName, device->devicePath, format));
    EXPECT_EQ(format.width, 320);
    EXPECT_EQ(format.height, 240);
    std::cout << "connected format " << format.width << "x" << format.height << " at " << format.fps
              << " fps" << std::endl;
    // The first frames may still show the pattern from before the change.
    for (int frame = 0; frame < 3; ++frame) {
        ASSERT_NE(wait_for_frame(*camera), nullptr);
        // returnFrame frees the slot so that a later frame can be taken.
        camera->returnFrame();
    }
    const unsigned char* frame = wait_for_frame(*camera);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(colour_bar_faults(frame, 320, 240), "");
    camera->returnFrame();
}

INSTANTIATE_TEST_SUITE_P(Vivid, Pictures, testing::Values(true, false),
                         [](const testing::TestParamInfo<bool>& case_info) {
                             // Names the instances Native and Scaled instead of numbering them.
                             return case_info.param ? "Native" : "Scaled";
                         });

TEST(Slot, DropsFramesWhileOneIsHeld) {
    const auto device = device_with_320x240(false);
    ASSERT_TRUE(device);
    // The text overlay counts frames, so every frame differs from the one before.
    ASSERT_TRUE(show_horizontal_bars(device->devicePath, true));
    const auto camera = make_camera_device();
    auto format = requested_format();
    ASSERT_TRUE(camera->openDevice(device->friendlyName, device->devicePath, format));

    unsigned char* held = wait_for_frame(*camera);
    ASSERT_NE(held, nullptr);
    // Copied at once, so any later write into the held buffer shows as a difference.
    const std::vector<unsigned char> first(held, held + frame_bytes);
    // Five frame periods: the camera delivers about five frames meanwhile.
    std::this_thread::sleep_for(500ms);
    // While a frame is held, takeFrame hands back the same buffer, and newer frames are dropped
    // rather than written over it.
    EXPECT_EQ(camera->takeFrame(), held);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), held)) << "the held frame was overwritten";
    camera->returnFrame();

    unsigned char* next = wait_for_frame(*camera);
    ASSERT_NE(next, nullptr);
    // After returnFrame a newer frame arrives, and the counting overlay makes it differ from the
    // first.
    EXPECT_FALSE(std::equal(first.begin(), first.end(), next)) << "no newer frame after return";
    camera->returnFrame();
}

TEST(Open, MissingPathNamesTheRequest) {
    const auto camera = make_camera_device();
    auto format = requested_format();
    testing::internal::CaptureStderr();
    // openDevice fails for a path with no capture node and writes the friendly name and path it
    // was asked for to stderr.
    EXPECT_FALSE(camera->openDevice("", "/dev/video99", format));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed preparing media! \nfriendlyName: \ndevicePath: /dev/video99\n");
    // After a failed open, no frame is offered.
    EXPECT_EQ(camera->takeFrame(), nullptr);
}

}  // namespace
}  // namespace livecam::test
