#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <thread>
#include <vector>

#include "capture/test_stamp.h"
#include "coding/video_encoder.h"
#include "support/deadline.h"
#include "support/raw_udp.h"
#include "support/relay_process.h"
#include "support/stream_source.h"
#include "support/test_address.h"
#include "support/test_picture.h"
#include "support/viewing_rig.h"
#include "transport/datagram_header.h"

namespace livecam {
namespace {

using namespace std::chrono_literals;
using test::wait_until;

constexpr int actor_id = 7;
// Impostors stamp their pictures from here on; the real stream never gets this far.
constexpr std::uint32_t impostor_counter = 900000;
constexpr int impostor_frames = 30;

// The stream an impostor would like shown: coded pictures from a key frame on, stamped from
// impostor_counter on.
std::vector<std::vector<unsigned char>> impostor_stream() {
    encoder_ptr encoder(new video_encoder{});
    init_encoder(*encoder);
    std::vector<unsigned char> picture(test::picture_width * test::picture_height * 3);
    std::vector<unsigned char> coded(encoded_buffer_size);
    std::vector<std::vector<unsigned char>> frames;
    for (int i = 0; i < impostor_frames; ++i) {
        test::paint_test_picture(picture.data(), i);
        paint_test_stamp(picture.data(), test::picture_width, test::picture_height,
                         test_stamp{impostor_counter + static_cast<std::uint32_t>(i), 0});
        const int length = encode_frame(*encoder, picture.data(), coded.data());
        if (length > 0) frames.emplace_back(coded.begin(), coded.begin() + length);
    }
    return frames;
}

class Impostor : public testing::Test {
protected:
    // The real stream is on screen before an impostor starts.
    void expect_stream_shown(test::viewing_rig& rig) {
        ASSERT_GE(frames_.size(), impostor_frames / 2u);
        ASSERT_TRUE(wait_until([&] { return rig.watch().pictures() >= 3; }, 60s));
    }
    // After the impostor's frames, the real stream goes on and none of the impostor's shows.
    void expect_only_the_stream_shown(test::viewing_rig& rig) {
        const std::size_t shown = rig.watch().pictures();
        EXPECT_TRUE(wait_until([&] { return rig.watch().pictures() >= shown + 10; }, 60s));
        EXPECT_FALSE(rig.watch().saw_counter_from(impostor_counter));
    }
    const std::vector<std::vector<unsigned char>> frames_ = impostor_stream();
};

// A second source sending fragments for an actor the relay has pinned to the first.
TEST_F(Impostor, RelayRefusesASecondSourceForAPinnedActor) {
    test::relay_process relay(test::test_address(1), {"--stats", "1"});
    test::viewing_rig rig(relay.address(), actor_id);
    test::stream_source stream(relay.address(), actor_id, {.stamped = true, .first_counter = 1});
    expect_stream_shown(rig);

    test::raw_udp impostor(test::test_address(2));
    std::int32_t sequence = 30000;
    for (const auto& frame : frames_) {
        impostor.send_frame(relay.address(), peer_port, actor_id, sequence++, frame.data(),
                            static_cast<int>(frame.size()));
        // Paced like a camera, so that every frame meets the viewer's current state.
        std::this_thread::sleep_for(20ms);
    }
    expect_only_the_stream_shown(rig);
    EXPECT_TRUE(wait_until([&] { return relay.stat("foreign-publisher") > 0; }, 30s))
        << relay.output();
}

// A third party sending well-formed video of the right actor straight to the viewer's port.
TEST_F(Impostor, ViewerRefusesVideoFromAnyoneButItsRelay) {
    test::relay_process relay(test::test_address(1));
    const auto before = test::own_udp_ports();
    test::viewing_rig rig(relay.address(), actor_id);
    auto after = test::own_udp_ports();
    std::vector<std::uint16_t> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u);
    test::stream_source stream(relay.address(), actor_id, {.stamped = true, .first_counter = 1});
    expect_stream_shown(rig);

    test::raw_udp impostor(test::test_address(2));
    std::int32_t sequence = 30000;
    for (const auto& frame : frames_) {
        impostor.send_frame("127.0.0.1", added.front(), actor_id, sequence++, frame.data(),
                            static_cast<int>(frame.size()));
        // Paced like a camera, so that every frame meets the viewer's current state.
        std::this_thread::sleep_for(20ms);
    }
    expect_only_the_stream_shown(rig);
}

}  // namespace
}  // namespace livecam
