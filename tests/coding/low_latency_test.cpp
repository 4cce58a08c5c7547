// The encoder's low-latency stream, switching to it and back, and a decoder that follows the
// switch without being told.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "capture/test_stamp.h"
#include "coded_stream.h"
#include "support/synthetic_picture.h"

namespace livecam::test {
namespace {

// Each case runs for the light and for the full profile.
class low_latency_test : public ::testing::TestWithParam<bool> {
protected:
    encoder_ptr encoder = make_encoder(GetParam());
    std::vector<unsigned char> output = std::vector<unsigned char>(encoded_buffer_size);

    // Encodes synthetic picture `index` with its index stamped on; returns encode_frame's
    // result, the coded bytes in `output`.
    int encode(int index) {
        std::vector<unsigned char> picture = synthetic_picture(index);
        paint_test_stamp(picture.data(), 320, 240, {static_cast<std::uint32_t>(index), 0});
        return encode_frame(*encoder, picture.data(), output.data());
    }
    std::vector<unsigned char> coded(int length) const {
        return {output.begin(), output.begin() + length};
    }
};

INSTANTIATE_TEST_SUITE_P(profiles, low_latency_test, ::testing::Values(true, false),
                         [](const auto& param_info) {
                             return param_info.param ? "weak" : "strong";
                         });

bool starts_a_key_frame(const std::vector<unsigned char>& frame) {
    const std::vector<unsigned char> start{0, 0, 0, 1, 0x67};
    return frame.size() >= start.size() && std::equal(start.begin(), start.end(), frame.begin());
}

// The stamp of a decoded BGR24 picture of 320 x 240, whose first row in memory is the scene's
// bottom row.
std::optional<test_stamp> stamp_of(const std::vector<unsigned char>& picture) {
    std::vector<std::uint32_t> shown(320 * 240);
    for (int row = 0; row < 240; ++row)
        for (int x = 0; x < 320; ++x) {
            const unsigned char* pixel = &picture[((239 - row) * 320 + x) * 3];
            shown[row * 320 + x] = pixel[2] << 16 | pixel[1] << 8 | pixel[0];
        }
    return read_test_stamp(shown.data(), 320, 240);
}

// Plain libavcodec decoding: the type of every picture and how many pictures the decoder
// holds back for reordering.
struct bare_decoding {
    std::vector<AVPictureType> types;
    int held_back = -1;
};

bare_decoding decode_bare(const std::vector<std::vector<unsigned char>>& frames) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_H264);
    codec_context_ptr context{avcodec_alloc_context3(codec)};
    EXPECT_EQ(avcodec_open2(context.get(), codec, nullptr), 0);
    packet_ptr packet = allocate_packet();
    frame_ptr picture = allocate_frame();
    bare_decoding result;
    for (const auto& frame : frames) {
        packet->data = const_cast<unsigned char*>(frame.data());
        packet->size = static_cast<int>(frame.size());
        EXPECT_EQ(avcodec_send_packet(context.get(), packet.get()), 0);
        while (avcodec_receive_frame(context.get(), picture.get()) == 0) {
            result.types.push_back(picture->pict_type);
            av_frame_unref(picture.get());
        }
    }
    result.held_back = context->has_b_frames;
    return result;
}

TEST_P(low_latency_test, codes_every_picture_at_once_without_b_frames_in_the_usual_layout) {
    set_low_latency(*encoder, true);
    std::vector<std::vector<unsigned char>> frames;
    std::vector<int> key_frames;
    for (int index = 0; index < 45; ++index) {
        const int length = encode(index);
        ASSERT_GT(length, 0) << "picture " << index << " was held back";
        frames.push_back(coded(length));
        if (starts_a_key_frame(frames.back())) key_frames.push_back(index);
    }
    ASSERT_FALSE(key_frames.empty());
    EXPECT_EQ(key_frames.front(), 0);
    key_frames.push_back(static_cast<int>(frames.size()));
    for (std::size_t i = 1; i < key_frames.size(); ++i)
        EXPECT_LE(key_frames[i] - key_frames[i - 1], 10) << "after picture " << key_frames[i - 1];

    const bare_decoding decoded = decode_bare(frames);
    EXPECT_EQ(decoded.held_back, 0);
    EXPECT_EQ(decoded.types.size(), frames.size());
    EXPECT_EQ(std::count(decoded.types.begin(), decoded.types.end(), AV_PICTURE_TYPE_B), 0);
}

// Into low latency from the next picture on, and back, each time starting with a key frame.
TEST_P(low_latency_test, switching_either_way_starts_with_a_key_frame) {
    int index = 0;
    for (; index < 17; ++index) encode(index);
    set_low_latency(*encoder, true);
    const int first_low = encode(index++);
    ASSERT_GT(first_low, 0);
    EXPECT_TRUE(starts_a_key_frame(coded(first_low)));
    for (; index < 30; ++index) EXPECT_GT(encode(index), 0);

    set_low_latency(*encoder, false);
    int first_default = 0;
    for (; index < 45 && first_default == 0; ++index) first_default = encode(index);
    ASSERT_GT(first_default, 0);
    EXPECT_TRUE(starts_a_key_frame(coded(first_default)));
}

// A viewer's decoder that has seen the stream with B-frames holds two pictures back; once
// the stream switches, it shows each picture from the frame that carries it.
TEST_P(low_latency_test, a_running_decoder_shows_each_picture_at_once_after_the_switch) {
    decoder_ptr decoder = make_decoder();
    resize_decoder_output(*decoder, 320, 240);
    std::vector<unsigned char> shown(320 * 240 * 3);
    int index = 0;
    for (; index < 25; ++index) {
        const int length = encode(index);
        if (length > 0) decode_frame(*decoder, output.data(), length, shown.data());
    }
    ASSERT_TRUE(converts_to_view(*decoder));
    const std::optional<test_stamp> before = stamp_of(shown);
    ASSERT_TRUE(before.has_value());
    EXPECT_LT(before->frame_counter, static_cast<std::uint32_t>(index - 1))
        << "the stream with B-frames should be held back";

    set_low_latency(*encoder, true);
    for (; index < 45; ++index) {
        const int length = encode(index);
        ASSERT_GT(length, 0);
        EXPECT_TRUE(decode_frame(*decoder, output.data(), length, shown.data()))
            << "picture " << index;
        const std::optional<test_stamp> stamp = stamp_of(shown);
        ASSERT_TRUE(stamp.has_value()) << "picture " << index;
        EXPECT_EQ(stamp->frame_counter, static_cast<std::uint32_t>(index));
    }
}

}  // namespace
}  // namespace livecam::test
