/*
 * Checks that the stamp painted into a test-pattern picture reads back exactly: directly, not at
 * all from unstamped, black or null pictures, and after a libx264 encode and decode followed by
 * rescaling to several sizes. stamped_picture builds packed 320x240 BGR24 pictures.
 * code_and_decode turns them into YUV420P, encodes and decodes them all in one pass. convert then
 * scales each decoded frame back to BGR24 at the size under test, and read_test_stamp runs on it
 * through shown_pixels.
 */
#include "capture/test_stamp.h"

#include <gtest/gtest.h>

#include "capture/test_camera/test_pattern_camera.h"
#include "ffmpeg/ffmpeg_handles.h"
#include "stamp_pictures.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

namespace livecam::test {
namespace {

constexpr int width = 320;
constexpr int height = 240;

// The pattern is painted first and the stamp second, so the stamp overwrites the pattern where
// they overlap. The pattern is painted from the frame counter.
std::vector<unsigned char> stamped_picture(test_stamp stamp) {
    // Tightly packed, 3 bytes per pixel with no row padding: 320 * 240 * 3 = 230400 bytes.
    std::vector<unsigned char> picture(width * height * 3);
    paint_test_pattern(picture.data(), stamp.frame_counter);
    paint_test_stamp(picture.data(), width, height, stamp);
    return picture;
}

// Converts a BGR24 picture in memory order (bottom-up, as the camera gives it) of any size.
std::vector<unsigned char> convert(const AVFrame& source, int to_width, int to_height) {
    // A new scaler is built per call, from the decoded frame's own width, height and pixel format,
    // to packed BGR24 at the target size.
    converter_ptr context(sws_getContext(
        source.width, source.height, static_cast<AVPixelFormat>(source.format), to_width, to_height,
        AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    std::vector<unsigned char> picture(static_cast<std::size_t>(to_width) * to_height * 3);
    unsigned char* destination[] = {picture.data()};
    // The destination stride is exactly to_width * 3, matching the unpadded buffer above; for
    // 200x150 that is 600 bytes per row.
    const int destination_stride[] = {to_width * 3};
    sws_scale(context.get(), source.data, source.linesize, 0, source.height, destination,
              destination_stride);
    return picture;
}

// Codes the pictures as the sender does (H.264 through libx264 at quantizer 34, rows in
// memory order) and decodes them again.
std::vector<frame_ptr> code_and_decode(const std::vector<std::vector<unsigned char>>& pictures) {
    // Throws, failing the test, when the linked FFmpeg has no libx264 encoder.
    const AVCodec* encoder_codec = avcodec_find_encoder_by_name("libx264");
    if (!encoder_codec) throw std::runtime_error("no libx264");
    codec_context_ptr encoder(avcodec_alloc_context3(encoder_codec));
    encoder->width = width;
    encoder->height = height;
    encoder->pix_fmt = AV_PIX_FMT_YUV420P;
    // A time base of 1/10 with pts set to the picture index means 10 pictures per second, and a
    // keyframe group of 10 pictures.
    encoder->time_base = {1, 10};
    encoder->gop_size = 10;
    av_opt_set(encoder->priv_data, "preset", "ultrafast", 0);
    av_opt_set(encoder->priv_data, "tune", "zerolatency", 0);
    // A fixed quantizer of 34 sets the coding loss the stamp has to survive.
    av_opt_set(encoder->priv_data, "qp", "34", 0);
    if (avcodec_open2(encoder.get(), encoder_codec, nullptr) < 0)
        throw std::runtime_error("cannot open libx264");
    // The decoder's codec is taken from the context allocated for the H.264 decoder, and it is
    // opened with default options.
    codec_context_ptr decoder(avcodec_alloc_context3(avcodec_find_decoder(AV_CODEC_ID_H264)));
    if (avcodec_open2(decoder.get(), decoder->codec, nullptr) < 0)
        throw std::runtime_error("cannot open the H.264 decoder");

    converter_ptr to_yuv(sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height,
                                        AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                        nullptr));
    frame_ptr input = allocate_picture(AV_PIX_FMT_YUV420P, width, height);
    packet_ptr packet(av_packet_alloc());
    std::vector<frame_ptr> decoded;

    // Feeds each ready packet straight to the decoder and collects every frame it yields. A frame
    // is allocated per attempt and dropped when the decoder has none.
    auto drain_encoder = [&] {
        while (avcodec_receive_packet(encoder.get(), packet.get()) == 0) {
            avcodec_send_packet(decoder.get(), packet.get());
            av_packet_unref(packet.get());
            for (;;) {
                frame_ptr output(av_frame_alloc());
                if (avcodec_receive_frame(decoder.get(), output.get()) != 0) break;
                decoded.push_back(std::move(output));
            }
        }
    };
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        // The encoder may still reference the previous frame's buffers; this gives input writable
        // buffers of its own before sws_scale overwrites them.
        av_frame_make_writable(input.get());
        const unsigned char* source[] = {pictures[i].data()};
        const int source_stride[] = {width * 3};
        // Converts the packed BGR24 picture into the three YUV420P planes of input, using input's
        // own line sizes.
        sws_scale(to_yuv.get(), source, source_stride, 0, height, input->data, input->linesize);
        input->pts = static_cast<std::int64_t>(i);
        avcodec_send_frame(encoder.get(), input.get());
        drain_encoder();
    }
    // Sending null flushes the encoder, and a null packet then flushes the decoder, so pictures
    // held back by either still reach decoded. The test expects exactly one decoded frame per
    // picture.
    avcodec_send_frame(encoder.get(), nullptr);
    drain_encoder();
    avcodec_send_packet(decoder.get(), nullptr);
    for (;;) {
        frame_ptr output(av_frame_alloc());
        if (avcodec_receive_frame(decoder.get(), output.get()) != 0) break;
        decoded.push_back(std::move(output));
    }
    return decoded;
}

// Every byte of the two fields differs, so a swapped field or byte order would read back as a
// different value.
TEST(TestStamp, ReadsBackFromThePaintedPicture) {
    const test_stamp stamp{0x89ABCDEFu, 0x01234567u};
    const auto picture = stamped_picture(stamp);
    const auto stamp_read =
        read_test_stamp(shown_pixels(picture.data(), width, height).data(), width, height);
    ASSERT_TRUE(stamp_read);
    EXPECT_EQ(stamp_read->frame_counter, stamp.frame_counter);
    EXPECT_EQ(stamp_read->capture_ms, stamp.capture_ms);
}

// The pattern alone, an all-black picture and a null buffer must each yield no stamp rather than a
// misread one.
TEST(TestStamp, APictureWithoutAStampHasNone) {
    std::vector<unsigned char> picture(width * height * 3);
    paint_test_pattern(picture.data(), 7);
    EXPECT_FALSE(
        read_test_stamp(shown_pixels(picture.data(), width, height).data(), width, height));
    std::vector<unsigned char> black(width * height * 3, 0);
    EXPECT_FALSE(read_test_stamp(shown_pixels(black.data(), width, height).data(), width, height));
    EXPECT_FALSE(read_test_stamp(nullptr, width, height));
}

TEST(TestStamp, SurvivesCodingAtQuantizer34AndScaling) {
    // Covers all-zero and all-one values in each field, plus mixed values.
    const test_stamp stamps[] = {{0, 0}, {1, 0xFFFFFFFFu}, {4711, 123456789u}, {0xFFFFFFFFu, 17}};
    std::vector<std::vector<unsigned char>> pictures;
    for (const auto& stamp : stamps) pictures.push_back(stamped_picture(stamp));
    const auto decoded = code_and_decode(pictures);
    ASSERT_EQ(decoded.size(), std::size(stamps));

    // Half, equal, double and quadruple of 320x240, plus 200x150, a scale of 0.625.
    const std::pair<int, int> sizes[] = {
        {160, 120}, {320, 240}, {640, 480}, {1280, 960}, {200, 150}};
    for (std::size_t i = 0; i < decoded.size(); ++i) {
        for (const auto& [shown_width, shown_height] : sizes) {
            SCOPED_TRACE(testing::Message()
                         << "frame " << i << " at " << shown_width << "x" << shown_height);
            // Scales the decoded 320x240 YUV frame straight to the size under test with bicubic
            // filtering.
            const auto picture = convert(*decoded[i], shown_width, shown_height);
            const auto stamp =
                read_test_stamp(shown_pixels(picture.data(), shown_width, shown_height).data(),
                                shown_width, shown_height);
            ASSERT_TRUE(stamp);
            EXPECT_EQ(stamp->frame_counter, stamps[i].frame_counter);
            EXPECT_EQ(stamp->capture_ms, stamps[i].capture_ms);
        }
    }
}

}  // namespace
}  // namespace livecam::test
