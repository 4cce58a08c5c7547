/*
 * Test helpers for the coding tests: they build the program's encoder and decoder, and encode the
 * synthetic pictures either through encode_frame or through libx264 directly at a chosen size.
 * They then measure pictures by luma PSNR and by the mean colour of a region. Pictures here are
 * packed BGR24, with rows of 3 * width bytes and no padding.
 */
#include "coded_stream.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "support/synthetic_picture.h"

namespace livecam::test {

encoder_ptr make_encoder(bool weak_profile) {
    // The braces value-initialize the object before init_encoder sets it up with the chosen
    // profile.
    encoder_ptr encoder{new video_encoder{}};
    init_encoder(*encoder, weak_profile);
    return encoder;
}

decoder_ptr make_decoder(int output_pixel_bytes) {
    decoder_ptr decoder{new video_decoder{}};
    init_decoder(*decoder, output_pixel_bytes);
    return decoder;
}

std::vector<coded_picture> encode_synthetic(video_encoder& encoder, int count) {
    std::vector<coded_picture> coded;
    // One output buffer serves every call, and each result is copied out before the next encode
    // overwrites it.
    std::vector<unsigned char> output(encoded_buffer_size);
    for (int index = 0; index < count; ++index) {
        const std::vector<unsigned char> picture = synthetic_picture(index);
        const int result = encode_frame(encoder, picture.data(), output.data());
        // The result is kept as returned: a positive count comes with its bytes, while zero or
        // less comes with none, so callers can see pictures that produced nothing.
        coded.push_back({result, result > 0 ? std::vector<unsigned char>(output.begin(),
                                                                         output.begin() + result)
                                            : std::vector<unsigned char>{}});
    }
    return coded;
}

std::vector<std::vector<unsigned char>> encode_synthetic_at(int width, int height, int count) {
    const AVCodec* codec = avcodec_find_encoder_by_name("libx264");
    if (!codec) throw std::runtime_error("libx264 is missing");
    codec_context_ptr context{avcodec_alloc_context3(codec)};
    context->width = width;
    context->height = height;
    // Each picture's pts is its index, so one tick is 1/10 second.
    context->time_base = AVRational{1, 10};
    context->pix_fmt = AV_PIX_FMT_YUV420P;
    // Without B-frames, no picture is held back for reordering.
    context->max_b_frames = 0;
    // Turns off x264's own log output.
    av_opt_set(context->priv_data, "x264-params", "log=-1", 0);
    if (avcodec_open2(context.get(), codec, nullptr) < 0) {
        throw std::runtime_error("cannot open libx264");
    }
    converter_ptr converter{sws_getContext(width, height, AV_PIX_FMT_BGR24, width, height,
                                           AV_PIX_FMT_YUV420P, SWS_BICUBIC, nullptr, nullptr,
                                           nullptr)};
    frame_ptr frame = allocate_picture(AV_PIX_FMT_YUV420P, width, height);
    packet_ptr packet = allocate_packet();

    std::vector<std::vector<unsigned char>> coded;
    // Drains every packet the encoder has ready; receive returns nonzero once it needs more input
    // or has finished. Each packet is copied and then unreferenced, so the one packet can be
    // reused.
    const auto collect = [&] {
        while (avcodec_receive_packet(context.get(), packet.get()) == 0) {
            coded.emplace_back(packet->data, packet->data + packet->size);
            av_packet_unref(packet.get());
        }
    };
    for (int index = 0; index < count; ++index) {
        const std::vector<unsigned char> picture = synthetic_picture(index, width, height);
        const std::uint8_t* const source[1] = {picture.data()};
        const int stride[1] = {3 * width};
        // The encoder may still hold a reference to the previous frame's buffers, so making the
        // frame writable gives sws_scale buffers it may overwrite.
        av_frame_make_writable(frame.get());
        sws_scale(converter.get(), source, stride, 0, height, frame->data, frame->linesize);
        frame->pts = index;
        avcodec_send_frame(context.get(), frame.get());
        collect();
    }
    // A null frame starts draining, and the final collect takes the packets still held inside the
    // encoder.
    avcodec_send_frame(context.get(), nullptr);
    collect();
    return coded;
}

namespace {

double luma(const unsigned char* pixel) {
    // BT.601 weights, applied to bytes in blue, green, red order.
    return 0.114 * pixel[0] + 0.587 * pixel[1] + 0.299 * pixel[2];
}

}  // namespace

double luma_psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    double squared_error = 0;
    // Compares the first a.size() / 3 pixels, so b must be at least as long as a.
    const std::size_t pixels = a.size() / 3;
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        const double difference = luma(&a[3 * pixel]) - luma(&b[3 * pixel]);
        squared_error += difference * difference;
    }
    const double mean = squared_error / static_cast<double>(pixels);
    // Identical pictures give a mean of zero and are reported as 99 rather than infinity. A mean
    // squared error of 1 gives 10 * log10(65025), about 48.1.
    return mean == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

mean_colour region_mean(const std::vector<unsigned char>& picture, int width, int x, int row,
                        int region_width, int region_height) {
    mean_colour sum{0, 0, 0};
    for (int r = row; r < row + region_height; ++r) {
        for (int c = x; c < x + region_width; ++c) {
            const unsigned char* pixel = &picture[(static_cast<std::size_t>(r) * width + c) * 3];
            sum.blue += pixel[0];
            sum.green += pixel[1];
            sum.red += pixel[2];
        }
    }
    // For example, a 4 x 2 region divides each channel sum by 8.
    const double count = static_cast<double>(region_width) * region_height;
    return {sum.blue / count, sum.green / count, sum.red / count};
}

}  // namespace livecam::test
