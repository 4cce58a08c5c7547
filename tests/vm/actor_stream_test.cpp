// An actor on the virtual camera sends its frames through a relay on the loopback; a
// receiver takes them and the decoder turns them back into pictures of the camera's bars.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <vector>

#include "capture/device_catalogue.h"
#include "coding/video_decoder.h"
#include "colour_bars.h"
#include "livecam/actor.h"
#include "support/child_process.h"
#include "support/deadline.h"
#include "transport/receiver.h"
#include "vivid_controls.h"
#include "vivid_devices.h"

namespace livecam::test {
namespace {

constexpr int actor_id = 7;
constexpr int viewer_id = 8;
constexpr const char* relay_address = "127.0.0.1";

// The relay program beside this one (build/bin, or /bin inside the virtual machine).
std::string relay_program() {
    return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / "livecam-relay")
        .string();
}

// Decodes every frame the receiver passes on; keeps the newest picture for the test.
// Threads: decode runs on the receiver's event-loop thread; the test thread reads the
// count and, under lock, the picture.
class decoding_sink {
public:
    decoding_sink() : decoder_(new video_decoder{}), output_(320 * 240 * 3) {
        init_decoder(*decoder_);
        resize_decoder_output(*decoder_, 320, 240);
    }
    ~decoding_sink() { free_decoder(decoder_); }
    decoding_sink(const decoding_sink&) = delete;
    decoding_sink& operator=(const decoding_sink&) = delete;

    void decode(unsigned char* frame, int length) {
        std::lock_guard lock(lock_);
        if (decode_frame(*decoder_, frame, length, output_.data())) ++pictures_;
    }
    int pictures() const { return pictures_.load(); }
    std::vector<unsigned char> picture() {
        std::lock_guard lock(lock_);
        return output_;
    }

private:
    std::mutex lock_;
    video_decoder* decoder_;
    std::vector<unsigned char> output_;  // guarded by lock_
    std::atomic<int> pictures_{0};
};

TEST(Actor, FramesFromTheCameraAreDecodedAtTheFarEnd) {
    const auto& devices = capture_device_list();
    const auto camera = device_with_320x240(false);
    ASSERT_TRUE(camera);
    const auto index =
        std::find_if(devices.begin(), devices.end(),
                     [&](const auto& device) { return device.devicePath == camera->devicePath; }) -
        devices.begin();
    ASSERT_LT(index, static_cast<long>(devices.size()));
    ASSERT_TRUE(show_horizontal_bars(camera->devicePath, false));

    child_process relay({relay_program(), "--listen", relay_address});
    decoding_sink sink;
    receiver frames(viewer_id);
    frames.set_frame_callback(
        [&](unsigned char* frame, int length) { sink.decode(frame, length); });
    frames.set_actor_id(actor_id);
    frames.reset_destination(relay_address);
    frames.start();

    actor sending(actor_id);
    sending.reset_send_destination(relay_address, nullptr);
    ASSERT_TRUE(sending.reset_device_index(static_cast<int>(index)));
    ASSERT_TRUE(sending.start_send());
    // The relay forwards once it has the view request, which it may get after the first
    // frames; decoding starts at the next key frame.
    const bool decoded = wait_until([&] { return sink.pictures() >= 10; }, 60s);
    sending.stop_send();
    frames.stop();
    const auto counters = frames.counters();
    std::cout << "decoded " << sink.pictures() << " pictures from "
              << counters.frames.frames_accepted << " accepted frames, " << counters.datagrams_taken
              << " datagrams" << std::endl;
    ASSERT_TRUE(decoded);
    const auto picture = sink.picture();
    EXPECT_EQ(colour_bar_faults(picture.data(), 320, 240), "");
}

}  // namespace
}  // namespace livecam::test
