#include "display/renderer.h"
#include "display/x11/installed_logo.h"
#include "ffmpeg/ffmpeg_handles.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libswscale/swscale.h>
}

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace livecam {

namespace {

// Looked for first, relative to the working directory; then the installed logo.
constexpr const char* working_directory_logo = "skin/logo.bmp";
// A file claiming more pixels than this is no logo: decoding it would take up to a gigabyte
// and seconds of work from a header of a few bytes.
constexpr std::int64_t largest_logo_pixels = 4096 * 4096;

// The whole file followed by the zero padding FFmpeg's decoders expect, or empty.
std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return {};
    std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file),
                                    std::istreambuf_iterator<char>()};
    if (bytes.empty()) return {};
    bytes.resize(bytes.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    return bytes;
}

frame_ptr decode_bmp(std::vector<std::uint8_t>& file) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_BMP);
    if (codec == nullptr) return nullptr;
    codec_context_ptr context(avcodec_alloc_context3(codec));
    packet_ptr packet(av_packet_alloc());
    frame_ptr frame(av_frame_alloc());
    if (!context || !packet || !frame) return nullptr;
    context->max_pixels = largest_logo_pixels;
    if (avcodec_open2(context.get(), codec, nullptr) < 0) return nullptr;
    packet->data = file.data();
    packet->size = static_cast<int>(file.size() - AV_INPUT_BUFFER_PADDING_SIZE);
    if (avcodec_send_packet(context.get(), packet.get()) < 0) return nullptr;
    if (avcodec_receive_frame(context.get(), frame.get()) < 0) return nullptr;
    return frame;
}

// Stretches the decoded logo over width x height and stores it with rows bottom-up.
bool stretch_bottom_up(const AVFrame& logo, int width, int height, unsigned char* buffer) {
    converter_ptr converter(
        sws_getContext(logo.width, logo.height, static_cast<AVPixelFormat>(logo.format), width,
                       height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr));
    if (!converter) return false;
    // Scaled top-down into a buffer with room to spare (libswscale's vector code may store
    // past the last pixel), then copied row by row in reverse order.
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    std::vector<std::uint8_t> upright(row_bytes * (static_cast<std::size_t>(height) + 1) + 64);
    std::uint8_t* const planes[] = {upright.data()};
    const int strides[] = {static_cast<int>(row_bytes)};
    if (sws_scale(converter.get(), logo.data, logo.linesize, 0, logo.height, planes, strides) !=
        height)
        return false;
    for (int row = 0; row < height; ++row)
        std::memcpy(buffer + (static_cast<std::size_t>(height) - 1 - row) * row_bytes,
                    upright.data() + static_cast<std::size_t>(row) * row_bytes, row_bytes);
    return true;
}

frame_ptr read_logo(const std::filesystem::path& path) {
    std::vector<std::uint8_t> file = read_file(path);
    return file.empty() ? nullptr : decode_bmp(file);
}

frame_ptr read_first_logo() {
    if (frame_ptr logo = read_logo(working_directory_logo)) return logo;
    const std::filesystem::path installed = installed_logo_path();
    return installed.empty() ? nullptr : read_logo(installed);
}

}  // namespace

void load_logo(int width, int height, unsigned char* buffer) {
    if (width <= 0 || height <= 0 || buffer == nullptr) return;
    const frame_ptr logo = read_first_logo();
    if (logo && stretch_bottom_up(*logo, width, height, buffer)) return;
    std::memset(buffer, 0xFF, static_cast<std::size_t>(width) * height * 3);
}

}  // namespace livecam
