/*
 * Tests streaming_camera_device on the fake camera: which listed device openDevice opens by name
 * and path, how failures are reported (to standard error, or to the host's log handler while one
 * is set), how the mode and frame rate are chosen and written back into the request, scaling to
 * the requested size, and the one-frame slot between the camera's delivering thread and
 * takeFrame/returnFrame. openDevice must succeed before frames arrive. A frame fills the slot and
 * stays there, taken or not, until returnFrame; deliveries meanwhile are dropped. The pure helpers
 * in mode_choice are checked at the end.
 */
#include "capture/streaming_camera_device.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "capture/mode_choice.h"
#include "fake_camera.h"
#include "livecam/log.h"
#include "support/capture_request.h"
#include "support/deadline.h"

namespace livecam::test {
namespace {

// Two devices share the name "Cam A", so that the first-match rule shows.
const std::vector<CaptureDeviceRecord> listed_devices{
    {"Cam A", "/dev/video0"}, {"Cam B", "/dev/video1"}, {"Cam A", "/dev/video2"}};

struct match_case {
    const char* name;
    const char* path;
    const char* opened_path;  // null: nothing matches
};

TEST(StreamingCameraDevice, OpensTheFirstDeviceThatMatchesNameAndPath) {
    // An empty name or path matches any device; names compare with case, so "cam a" matches none.
    const match_case cases[] = {
        {"", "", "/dev/video0"},
        {"", "/dev/video2", "/dev/video2"},
        {"Cam B", "", "/dev/video1"},
        {"Cam A", "", "/dev/video0"},
        {"Cam A", "/dev/video2", "/dev/video2"},
        {"Cam A", "/dev/video1", nullptr},
        {"cam a", "", nullptr},
        {"", "/dev/video9", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " | " + c.path);
        // Records each device the source opens, so a failed match can be seen to open none at all.
        auto opened = std::make_shared<std::vector<CaptureDeviceRecord>>();
        streaming_camera_device device(
            fake_source(listed_devices, std::make_shared<fake_camera>(), opened));
        auto format = requested(320, 240, 10);
        // The failure messages are captured only to keep them out of the test output.
        testing::internal::CaptureStderr();
        const bool open = device.openDevice(c.name, c.path, format);
        testing::internal::GetCapturedStderr();
        EXPECT_EQ(open, c.opened_path != nullptr);
        if (c.opened_path) {
            ASSERT_EQ(opened->size(), 1u);
            EXPECT_EQ(opened->front().devicePath, c.opened_path);
        } else {
            EXPECT_TRUE(opened->empty());
        }
    }
}

TEST(StreamingCameraDevice, NoMatchingDeviceWritesTheRequestedTexts) {
    streaming_camera_device device(fake_source(listed_devices, std::make_shared<fake_camera>()));
    auto format = requested(320, 240, 10);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(device.openDevice("Cam A", "/dev/video1", format));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed preparing media! \nfriendlyName: Cam A\ndevicePath: /dev/video1\n");
}

TEST(StreamingCameraDevice, AStreamThatDoesNotStartIsReported) {
    auto camera = std::make_shared<fake_camera>();
    camera->start_fails = true;
    streaming_camera_device device(fake_source(listed_devices, camera));
    auto format = requested(320, 240, 10);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(device.openDevice("", "", format));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed running camera!\n");
    // After a failed start no frame is ever offered.
    EXPECT_EQ(device.takeFrame(), nullptr);
}

struct reported_case {
    const char* name;
    bool start_fails;
    const char* friendly_name;
    const char* path;
    std::vector<std::string> lines;
};

TEST(StreamingCameraDevice, MessagesGoInTheirOwnWordsToTheHostsLogHandlerInsteadOfStandardError) {
    const reported_case cases[] = {
        {"no matching device",
         false,
         "Cam A",
         "/dev/video1",
         {"Failed preparing media! ", "friendlyName: Cam A", "devicePath: /dev/video1"}},
        {"a stream that does not start", true, "", "", {"Failed running camera!"}},
    };
    for (const reported_case& c : cases) {
        SCOPED_TRACE(c.name);
        auto camera = std::make_shared<fake_camera>();
        camera->start_fails = c.start_fails;
        streaming_camera_device device(fake_source(listed_devices, camera));
        auto format = requested(320, 240, 10);
        std::vector<std::pair<livecam_log_level, std::string>> logged;
        // Each message arrives as one call, without a trailing newline.
        set_log_handler([&logged](livecam_log_level level, const char* message) {
            logged.emplace_back(level, message);
        });
        testing::internal::CaptureStderr();
        EXPECT_FALSE(device.openDevice(c.friendly_name, c.path, format));
        const std::string written = testing::internal::GetCapturedStderr();
        // Cleared before `logged` goes out of scope at the end of the iteration, so the handler
        // never refers to a destroyed vector.
        set_log_handler(nullptr);

        EXPECT_EQ(written, "");
        std::vector<std::string> lines;
        for (const auto& [level, text] : logged) {
            // Every message is given at error level.
            EXPECT_EQ(level, LIVECAM_LOG_ERROR);
            lines.push_back(text);
        }
        EXPECT_EQ(lines, c.lines);
    }
}

TEST(StreamingCameraDevice, TakesTheModeOfTheRequestedSizeAndReadsTheRateBack) {
    auto camera = std::make_shared<fake_camera>();
    camera->modes = {{640, 480}, {320, 240}, {160, 120}};
    streaming_camera_device device(fake_source(listed_devices, camera));
    auto format = requested(320, 240, 10);
    ASSERT_TRUE(device.openDevice("", "", format));
    EXPECT_EQ(camera->mode, (camera_mode{320, 240}));
    // 10 fps is 10,000,000 / 10 = 1,000,000 units of 100 ns.
    EXPECT_EQ(camera->requested_interval, 1000000u);
    EXPECT_EQ(format.width, 320);
    EXPECT_EQ(format.height, 240);
    EXPECT_DOUBLE_EQ(format.fps, 10.0);
    // The request is rewritten to 3 channels of 8 bits.
    EXPECT_EQ(format.pixelFormat, 2);
    EXPECT_EQ(format.channels, 3);
    EXPECT_EQ(format.bitsPerChannel, 8);
}

TEST(StreamingCameraDevice, ACameraWithoutARateReportsThirty) {
    auto camera = std::make_shared<fake_camera>();
    // frame_rate_from_interval(0) gives 0, so the 30 here is a fallback in the device itself.
    camera->reported_interval = 0;
    streaming_camera_device device(fake_source(listed_devices, camera));
    auto format = requested(320, 240, 10);
    ASSERT_TRUE(device.openDevice("", "", format));
    EXPECT_DOUBLE_EQ(format.fps, 30.0);
}

TEST(StreamingCameraDevice, WithoutAModeOfTheRequestedSizeFramesAreScaledToIt) {
    auto camera = std::make_shared<fake_camera>();
    camera->modes = {{1280, 720}, {640, 480}, {160, 120}};
    streaming_camera_device device(fake_source(listed_devices, camera));
    auto format = requested(320, 240, 10);
    ASSERT_TRUE(device.openDevice("", "", format));
    // 640x480 is the smallest mode that holds 320x240; 1280x720 is larger and 160x120 too small.
    EXPECT_EQ(camera->mode, (camera_mode{640, 480}));
    EXPECT_EQ(format.width, 320);
    EXPECT_EQ(format.height, 240);

    camera->deliver(255, 0);  // white above, black below
    const unsigned char* frame = device.takeFrame();
    ASSERT_NE(frame, nullptr);
    // Rows bottom-up: the first row in memory is the black bottom of the picture.
    const int row_bytes = 320 * 3;
    EXPECT_EQ(frame[0], 0);
    // The last byte of row 239, the top row, is white.
    EXPECT_EQ(frame[row_bytes * 239 + row_bytes - 1], 255);
    EXPECT_EQ(frame[row_bytes * 10], 0);
    // Rows 10 and 230 lie away from the seam in the middle, so scaling is shown to keep the
    // picture upright.
    EXPECT_EQ(frame[row_bytes * 230], 255);
}

TEST(StreamingCameraDevice, AFullSlotDropsNewFramesUntilTheFrameIsReturned) {
    auto camera = std::make_shared<fake_camera>();
    streaming_camera_device device(fake_source(listed_devices, camera));
    auto format = requested(320, 240, 10);
    ASSERT_TRUE(device.openDevice("", "", format));
    // Nothing has been delivered yet.
    EXPECT_EQ(device.takeFrame(), nullptr);

    // The camera's side runs on a thread of its own, as a streaming thread does.
    auto stream = [&](std::initializer_list<unsigned char> values) {
        // Joining makes every delivery finish before the next take.
        std::thread([&] {
            for (unsigned char value : values) camera->deliver(value);
        }).join();
    };
    // 11 fills the empty slot and 22 is dropped, since the slot is not yet returned.
    stream({11, 22});
    const unsigned char* frame = device.takeFrame();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame[0], 11);
    stream({33});
    // Taking again gives the same held frame; 33 was dropped.
    EXPECT_EQ(device.takeFrame()[0], 11);
    device.returnFrame();
    // After the return the slot is empty: the dropped 33 was not kept.
    EXPECT_EQ(device.takeFrame(), nullptr);
    stream({44, 55});
    // As before, 44 fills the slot and 55 is dropped.
    EXPECT_EQ(device.takeFrame()[0], 44);
}

TEST(StreamingCameraDevice, SlotHandsFramesAcrossTwoRunningThreads) {
    auto camera = std::make_shared<fake_camera>();
    streaming_camera_device device(fake_source(listed_devices, camera));
    auto format = requested(320, 240, 10);
    ASSERT_TRUE(device.openDevice("", "", format));

    std::atomic<bool> done{false};
    std::thread streaming([&] {
        // Delivers without pause, each frame with a new value, to race the takes below.
        for (unsigned value = 0; !done; ++value) camera->deliver(static_cast<unsigned char>(value));
    });
    int taken = 0;
    EXPECT_TRUE(wait_until([&] {
        if (const unsigned char* frame = device.takeFrame()) {
            // A held frame is never written while held: its bytes stay one value.
            const unsigned char first = frame[0];
            // 230399 is the last byte of a 320x240x3 frame and 115200 its middle, so a frame
            // written while held would show mixed values.
            const bool uniform = frame[230399] == first && frame[115200] == first;
            EXPECT_TRUE(uniform);
            device.returnFrame();
            ++taken;
        }
        return taken >= 50;
    }));
    done = true;
    streaming.join();
}

struct mode_case {
    std::vector<camera_mode> modes;
    std::optional<camera_mode> chosen;
};

TEST(ModeChoice, ExactSizeFirstElseSmallestLargerElseLargest) {
    // 640x200 has more pixels than 400x300 but is too short, so "larger" means both sides at least
    // the request; when no mode is big enough, the largest, 176x144, is chosen; no modes give
    // none.
    const mode_case cases[] = {
        {{{640, 480}, {320, 240}, {320, 240}}, camera_mode{320, 240}},
        {{{1280, 720}, {640, 480}, {160, 120}}, camera_mode{640, 480}},
        {{{640, 200}, {400, 300}, {800, 600}}, camera_mode{400, 300}},
        {{{160, 120}, {176, 144}, {80, 60}}, camera_mode{176, 144}},
        {{}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_camera_mode(c.modes, {320, 240}), c.chosen);
}

TEST(ModeChoice, FrameRateReadBackKeepsTwoDecimals) {
    const std::pair<std::uint32_t, double> cases[] = {
        {1000000, 10.00}, {333333, 30.00}, {333667, 29.97}, {666667, 15.00}, {0, 0.0}};
    for (const auto& [interval, fps] : cases) {
        SCOPED_TRACE(interval);
        EXPECT_DOUBLE_EQ(frame_rate_from_interval(interval), fps);
    }
}

TEST(ModeChoice, RequestedRateBecomesAFrameInterval) {
    EXPECT_EQ(frame_interval_for(10), 1000000u);
    // 10,000,000 / 30 = 333333.3 is cut to 333333; a zero or negative rate gives interval 0.
    EXPECT_EQ(frame_interval_for(30), 333333u);
    EXPECT_EQ(frame_interval_for(0), 0u);
    EXPECT_EQ(frame_interval_for(-5), 0u);
}

}  // namespace
}  // namespace livecam::test
