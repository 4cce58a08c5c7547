#include "capture/origin_capture.h"

#include <gtest/gtest.h>

#include <mutex>

#include "capture/streaming_camera_device.h"
#include "fake_camera.h"
#include "support/deadline.h"

namespace livecam::test {
namespace {

const std::vector<CaptureDeviceRecord> devices{
    {"Fake Camera", "fake:0"},
    {"Studio Kestrune Virtual Camera", "fake:1"},
    {"studio kestrune virtual camera", "fake:2"},
};

// A capture driver on the fake camera with a clock the test drives: every tick offers the
// camera's next frame (dropped while one is held), so a pass takes the frame offered at the
// end of the pass before; every sleep moves the clock on, and the callback takes
// `callback_ms` of clock time. The clock starts just before its 32-bit wrap, so the first
// pass crosses it.
struct driven_capture {
    std::shared_ptr<fake_camera> camera = std::make_shared<fake_camera>();
    std::atomic<std::uint32_t> now{0xFFFFFFF0u};
    std::atomic<std::uint32_t> callback_ms{0};
    std::atomic<bool> camera_streams{true};
    std::atomic<int> companion_calls{0};
    std::atomic<unsigned> frames_made{0};

    std::mutex lock;
    std::vector<std::string> events;  // guarded by lock: "frame N" and "sleep MS"

    origin_capture capture{capture_environment{
        [] { return std::cref(devices); },
        [this] { return std::make_unique<streaming_camera_device>(fake_source(devices, camera)); },
        [this] { ++companion_calls; },
        [this] {
            if (camera_streams) camera->deliver(static_cast<unsigned char>(++frames_made));
            return now.load();
        },
        [this](std::uint32_t milliseconds) {
            log("sleep " + std::to_string(milliseconds));
            now += milliseconds;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
    }};

    driven_capture() {
        capture.set_width(320);
        capture.set_height(240);
        capture.set_frame_callback([this](unsigned char* frame) {
            log("frame " + std::to_string(frame[0]));
            now += callback_ms;
        });
    }

    void log(std::string event) {
        const std::lock_guard guard(lock);
        events.push_back(std::move(event));
    }

    // The first `count` events, once there are that many.
    std::vector<std::string> first_events(std::size_t count) {
        EXPECT_TRUE(wait_until([&] {
            const std::lock_guard guard(lock);
            return events.size() >= count;
        }));
        capture.stop();
        const std::lock_guard guard(lock);
        events.resize(count);
        return events;
    }
};

struct period_case {
    int frame_rate;
    std::uint32_t callback_ms;
    bool camera_streams;
    std::vector<std::string> events;
};

TEST(OriginCapture, SleepsWhatIsLeftOfTheFramePeriod) {
    const period_case cases[] = {
        {10, 0, true, {"frame 1", "sleep 100", "frame 2", "sleep 100"}},
        {10, 30, true, {"frame 1", "sleep 70", "frame 2", "sleep 70"}},
        {10, 130, true, {"frame 1", "frame 2", "frame 4", "frame 6"}},
        {10, 0, false, {"sleep 100", "sleep 100", "sleep 100"}},
        {3, 33, true, {"frame 1", "sleep 300", "frame 2"}},
        {7, 0, true, {"frame 1", "sleep 142", "frame 2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame_rate << " fps, " << c.callback_ms << " ms");
        driven_capture driven;
        driven.capture.set_frame_rate(c.frame_rate);
        driven.callback_ms = c.callback_ms;
        driven.camera_streams = c.camera_streams;
        ASSERT_TRUE(driven.capture.start());
        EXPECT_EQ(driven.first_events(c.events.size()), c.events);
    }
}

// Low latency: after a frame, three quarters of the period's sleep, then the frame that the
// camera offered meanwhile is given back unused and the next one is taken as it comes; a
// callback longer than that keeps the frame offered during it; without frames, short polls.
TEST(OriginCapture, InLowLatencyTakesEachFrameAsItComes) {
    const period_case cases[] = {
        {10, 0, true, {"frame 1", "sleep 75", "frame 3", "sleep 75", "frame 5"}},
        {10, 30, true, {"frame 1", "sleep 45", "frame 3", "sleep 45"}},
        {10, 80, true, {"frame 1", "frame 2", "frame 4"}},
        {10, 0, false, {"sleep 2", "sleep 2", "sleep 2"}},
        {5, 0, true, {"frame 1", "sleep 150", "frame 3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.frame_rate << " fps, " << c.callback_ms << " ms");
        driven_capture driven;
        driven.capture.set_frame_rate(c.frame_rate);
        driven.capture.set_low_latency(true);
        driven.callback_ms = c.callback_ms;
        driven.camera_streams = c.camera_streams;
        ASSERT_TRUE(driven.capture.start());
        EXPECT_EQ(driven.first_events(c.events.size()), c.events);
    }
}

TEST(OriginCapture, AThrowingCallbackGetsTheSameFrameAgainAtOnce) {
    driven_capture driven;
    std::vector<std::pair<unsigned char*, unsigned char>> calls;
    driven.capture.set_frame_callback([&](unsigned char* frame) {
        driven.log("frame " + std::to_string(frame[0]));
        calls.emplace_back(frame, frame[0]);
        if (calls.size() == 1) throw std::runtime_error("encoder gone");
    });
    ASSERT_TRUE(driven.capture.start());
    EXPECT_EQ(driven.first_events(4),
              (std::vector<std::string>{"frame 1", "frame 1", "sleep 100", "frame 3"}));
    EXPECT_EQ(calls[0], calls[1]);
}

TEST(OriginCapture, AnEmptyCallbackFailsEveryPassWithoutEndingTheLoop) {
    driven_capture driven;
    driven.capture.set_frame_callback(nullptr);
    ASSERT_TRUE(driven.capture.start());
    EXPECT_TRUE(wait_until([&] { return driven.frames_made >= 20; }));
    driven.capture.stop();
    const std::lock_guard guard(driven.lock);
    EXPECT_TRUE(driven.events.empty());  // the frame stays held: no pass gets to its sleep
}

TEST(OriginCapture, AnIndexOutsideTheListIsRefusedAndKeepsTheMark) {
    for (const int index : {3, -1, 1000}) {
        SCOPED_TRACE(index);
        driven_capture driven;
        driven.capture.set_device_index(index);
        EXPECT_FALSE(driven.capture.start());
        EXPECT_TRUE(driven.capture.running());
        EXPECT_FALSE(driven.camera->mode.has_value());
        driven.capture.stop();
        EXPECT_FALSE(driven.capture.running());
    }
}

TEST(OriginCapture, StopWithoutStartAndTwiceReturns) {
    driven_capture driven;
    driven.capture.stop();
    driven.capture.stop();
    EXPECT_FALSE(driven.capture.running());
    ASSERT_TRUE(driven.capture.start());
    EXPECT_TRUE(driven.capture.running());
    driven.capture.stop();
    driven.capture.stop();
    EXPECT_FALSE(driven.capture.running());
}

TEST(OriginCapture, RestartsOnAnotherDevice) {
    driven_capture driven;
    ASSERT_TRUE(driven.capture.start());
    driven.first_events(1);
    driven.capture.set_device_index(1);
    ASSERT_TRUE(driven.capture.start());
    EXPECT_TRUE(wait_until([&] {
        const std::lock_guard guard(driven.lock);
        return driven.events.size() >= 3;
    }));
}

TEST(OriginCapture, OnlyTheExactMarkerCallsTheCompanionLauncher) {
    const std::pair<int, int> cases[] = {{0, 0}, {1, 1}, {2, 0}};
    for (const auto& [index, calls] : cases) {
        SCOPED_TRACE(devices[static_cast<std::size_t>(index)].friendlyName);
        driven_capture driven;
        driven.capture.set_device_index(index);
        ASSERT_TRUE(driven.capture.start());
        EXPECT_EQ(driven.companion_calls, calls);
    }
}

}  // namespace
}  // namespace livecam::test
