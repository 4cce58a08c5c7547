#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "coded_stream.h"
#include "support/synthetic_picture.h"

namespace livecam::test {
namespace {

// Each case runs for the light and for the full profile.
class encoder_test : public ::testing::TestWithParam<bool> {
protected:
    encoder_ptr encoder = make_encoder(GetParam());
};

INSTANTIATE_TEST_SUITE_P(profiles, encoder_test, ::testing::Values(true, false),
                         [](const auto& param_info) {
                             return param_info.param ? "weak" : "strong";
                         });

// NAL unit types found after each start code of a coded picture.
std::vector<int> nal_types(const std::vector<unsigned char>& bytes) {
    std::vector<int> types;
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) {
            types.push_back(bytes[i + 3] & 0x1f);
            i += 2;
        }
    }
    return types;
}

constexpr int idr_slice = 5;
constexpr int access_unit_delimiter = 9;

TEST_P(encoder_test, holds_back_the_first_pictures_then_gives_one_per_call) {
    const std::vector<coded_picture> coded = encode_synthetic(*encoder, 40);
    const auto first_output = std::find_if(coded.begin(), coded.end(),
                                           [](const coded_picture& c) { return c.result != 0; });
    const auto held_back = first_output - coded.begin();
    RecordProperty("encoder_delay_pictures", static_cast<int>(held_back));
    EXPECT_GE(held_back, 1);
    EXPECT_LE(held_back, 10);
    for (auto it = first_output; it != coded.end(); ++it) EXPECT_GT(it->result, 0);
}

TEST_P(encoder_test, every_key_frame_starts_with_its_sequence_parameter_set) {
    const std::vector<coded_picture> coded = encode_synthetic(*encoder, 100);
    std::vector<int> key_frames;
    int position = 0;
    for (const coded_picture& picture : coded) {
        if (picture.result <= 0) continue;
        const std::vector<int> types = nal_types(picture.bytes);
        EXPECT_EQ(std::count(types.begin(), types.end(), access_unit_delimiter), 0);
        if (std::count(types.begin(), types.end(), idr_slice) > 0) {
            ASSERT_GE(picture.bytes.size(), 5u);
            EXPECT_EQ(std::vector<unsigned char>(picture.bytes.begin(), picture.bytes.begin() + 5),
                      (std::vector<unsigned char>{0, 0, 0, 1, 0x67}))
                << "key frame at coded picture " << position;
            key_frames.push_back(position);
        }
        ++position;
    }
    ASSERT_FALSE(key_frames.empty());
    EXPECT_EQ(key_frames.front(), 0);
    key_frames.push_back(position);  // the stream's end bounds the last run too
    for (std::size_t i = 1; i < key_frames.size(); ++i) {
        EXPECT_LE(key_frames[i] - key_frames[i - 1], 10)
            << "after coded picture " << key_frames[i - 1];
    }
}

TEST_P(encoder_test, round_trip_keeps_the_picture_and_its_row_order) {
    const std::vector<coded_picture> coded = encode_synthetic(*encoder, 30);
    decoder_ptr decoder = make_decoder();
    resize_decoder_output(*decoder, 320, 240);
    std::vector<unsigned char> output(320 * 240 * 3);
    int shown = 0;
    int decoder_delay = -1;
    int fed = 0;
    for (const coded_picture& picture : coded) {
        if (picture.result <= 0) continue;
        ++fed;
        if (!decode_frame(*decoder, picture.bytes.data(), picture.result, output.data())) continue;
        if (decoder_delay < 0) decoder_delay = fed - 1;
        // Pictures come out in the order they went in, so the n-th out is the n-th in.
        const std::vector<unsigned char> original = synthetic_picture(shown);
        EXPECT_GE(luma_psnr(original, output), 30.0) << "picture " << shown;
        // Flipped rows would put the scene's top (the last rows in memory) first.
        std::vector<unsigned char> flipped(output.size());
        for (int row = 0; row < 240; ++row) {
            std::copy_n(&output[row * 960], 960, &flipped[(239 - row) * 960]);
        }
        EXPECT_LT(luma_psnr(original, flipped), 25.0) << "picture " << shown;
        ++shown;
    }
    RecordProperty("decoder_delay_pictures", decoder_delay);
    EXPECT_GE(shown, 20);
}

bool starts_a_key_frame(int result, const std::vector<unsigned char>& output) {
    const std::vector<unsigned char> sequence_parameter_set{0, 0, 0, 1, 0x67};
    return result >= 5 &&
           std::equal(sequence_parameter_set.begin(), sequence_parameter_set.end(), output.begin());
}

// The request lands where the stream would have no key frame for a while, so only the
// request can put one there; it marks one picture, not every one after it.
TEST_P(encoder_test, codes_a_requested_key_frame_within_its_delay) {
    constexpr int count = 40;
    const std::vector<coded_picture> unrequested = encode_synthetic(*encoder, count);
    const int delay =
        static_cast<int>(std::find_if(unrequested.begin(), unrequested.end(),
                                      [](const coded_picture& c) { return c.result != 0; }) -
                         unrequested.begin());
    auto key_frame_among = [&](int first, int last) {
        for (int call = first; call <= last; ++call)
            if (starts_a_key_frame(unrequested[call].result, unrequested[call].bytes)) return true;
        return false;
    };
    int requested = 15;
    while (requested + delay + 1 < count && key_frame_among(requested, requested + delay + 1))
        ++requested;
    ASSERT_LT(requested + delay + 1, count) << "no stretch without key frames";

    const encoder_ptr again = make_encoder(GetParam());
    std::vector<unsigned char> output(encoded_buffer_size);
    std::vector<int> key_frame_calls;
    for (int index = 0; index < count; ++index) {
        if (index == requested) request_key_frame(*again);
        const std::vector<unsigned char> picture = synthetic_picture(index);
        if (starts_a_key_frame(encode_frame(*again, picture.data(), output.data()), output))
            key_frame_calls.push_back(index);
    }
    const auto forced = std::find_if(key_frame_calls.begin(), key_frame_calls.end(),
                                     [&](int call) { return call >= requested; });
    ASSERT_NE(forced, key_frame_calls.end());
    EXPECT_LE(*forced, requested + delay) << "requested at " << requested << ", delay " << delay;
    EXPECT_TRUE(forced + 1 == key_frame_calls.end() || forced[1] > *forced + 1);
}

// Noise codes to 35 to 60 KB a picture at these settings, just under the actor's 64 KiB, so
// the refusal is shown with a smaller buffer and the full one is only checked for overruns.
TEST_P(encoder_test, refuses_a_coded_picture_larger_than_the_buffer) {
    constexpr unsigned char guard = 0xA5;
    for (const int capacity : {16384, encoded_buffer_size}) {
        // A guard zone behind the buffer shows any write past its end.
        std::vector<unsigned char> output(capacity + 4096, guard);
        int refused = 0;
        for (unsigned seed = 1; seed <= 6; ++seed) {
            const std::vector<unsigned char> noise = noise_picture(seed);
            const int result = encode_frame(*encoder, noise.data(), output.data(), capacity);
            EXPECT_LE(result, capacity);
            if (result < 0) ++refused;
        }
        EXPECT_TRUE(std::all_of(output.begin() + capacity, output.end(),
                                [](unsigned char byte) { return byte == guard; }))
            << "capacity " << capacity;
        if (capacity < encoded_buffer_size) {
            EXPECT_GT(refused, 0);
        }
    }

    // The pictures after it are coded as usual.
    std::vector<unsigned char> output(encoded_buffer_size);
    int coded_after = 0;
    for (int index = 0; index < 20; ++index) {
        const std::vector<unsigned char> picture = synthetic_picture(index);
        const int result = encode_frame(*encoder, picture.data(), output.data());
        EXPECT_GE(result, 0);
        if (result > 0) ++coded_after;
    }
    EXPECT_GE(coded_after, 15);
}

}  // namespace
}  // namespace livecam::test
