/*
 * Saves a screenshot by encoding the pixels as one picture with FFmpeg's PNG encoder and writing
 * the single packet it returns to a file. Any failing step throws std::runtime_error, and the file
 * is opened only once encoding has succeeded.
 */
#include "png_file.h"

#include <cstdio>
#include <memory>
#include <stdexcept>

#include "ffmpeg/ffmpeg_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace demo {
namespace {

struct file_close {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

void write_png(const std::string& path, const std::vector<std::uint32_t>& pixels, int width,
               int height) {
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (codec == nullptr) throw std::runtime_error("this FFmpeg has no PNG encoder");
    livecam::codec_context_ptr context(avcodec_alloc_context3(codec));
    livecam::packet_ptr packet(av_packet_alloc());
    if (!context || !packet) throw std::runtime_error("out of memory");
    context->width = width;
    context->height = height;
    context->pix_fmt = AV_PIX_FMT_RGB24;
    context->time_base = {1, 1};
    if (avcodec_open2(context.get(), codec, nullptr) < 0)
        throw std::runtime_error("cannot open the PNG encoder");
    const livecam::frame_ptr frame = livecam::allocate_picture(AV_PIX_FMT_RGB24, width, height);
    // Each 0x00RRGGBB value becomes the three bytes R, G and B. Frame rows advance by linesize,
    // which may exceed 3 * width, while the source rows are packed at width values each.
    for (int y = 0; y < height; ++y) {
        std::uint8_t* row = frame->data[0] + static_cast<std::ptrdiff_t>(y) * frame->linesize[0];
        for (int x = 0; x < width; ++x) {
            const std::uint32_t pixel = pixels[static_cast<std::size_t>(y) * width + x];
            row[3 * x] = static_cast<std::uint8_t>(pixel >> 16);
            row[3 * x + 1] = static_cast<std::uint8_t>(pixel >> 8);
            row[3 * x + 2] = static_cast<std::uint8_t>(pixel);
        }
    }
    // Sending a null frame after the picture flushes the encoder, so the packet for the picture
    // can be received at once.
    if (avcodec_send_frame(context.get(), frame.get()) < 0 ||
        avcodec_send_frame(context.get(), nullptr) < 0 ||
        avcodec_receive_packet(context.get(), packet.get()) < 0)
        throw std::runtime_error("cannot encode the screenshot");
    // The deleter closes the file on every path out, including the throw after a short write.
    std::unique_ptr<std::FILE, file_close> file(std::fopen(path.c_str(), "wb"));
    if (!file) throw std::runtime_error("cannot write " + path);
    if (std::fwrite(packet->data, 1, static_cast<std::size_t>(packet->size), file.get()) !=
        static_cast<std::size_t>(packet->size))
        throw std::runtime_error("cannot write " + path);
}

}  // namespace demo
