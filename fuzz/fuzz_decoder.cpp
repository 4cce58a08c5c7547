// The decoder on any bytes: a run of frames as the receiver hands them on, with view size
// changes between them. Every call must write exactly the view-sized picture and nothing
// around it, whatever the bytes claim about the stream.
//
// Input: steps one after another, each a control byte and a 16-bit little-endian length.
// An even control byte decodes a frame of that many following bytes; an odd one changes the
// view size to the length's low byte (width) and high byte (height), each taken modulo 200;
// a size the decoder refuses leaves the previous one in force.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "byte_reader.h"
#include "coding/video_decoder.h"

namespace {

using namespace livecam;

struct decoder_freer {
    void operator()(video_decoder* decoder) const { free_decoder(decoder); }
};

constexpr int largest_view = 200;

// libswscale is not instrumented, so a guard band behind the picture shows its stray writes.
constexpr std::size_t guard_size = 256;
constexpr unsigned char guard_byte = 0xA5;

void check(bool condition) {
    if (!condition) std::abort();
}

bool guard_intact(const std::vector<unsigned char>& output, std::size_t picture_size) {
    return std::all_of(output.begin() + static_cast<std::ptrdiff_t>(picture_size), output.end(),
                       [](unsigned char byte) { return byte == guard_byte; });
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    av_log_set_level(AV_LOG_QUIET);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::unique_ptr<video_decoder, decoder_freer> decoder(new video_decoder{});
    init_decoder(*decoder);
    fuzz::byte_reader input({data, size});
    // View width x view height x 3 bytes, then the guard band.
    std::vector<unsigned char> output(guard_size, guard_byte);
    std::size_t picture_size = 0;

    while (!input.empty()) {
        const std::uint8_t control = input.u8();
        const std::uint16_t length = input.u16();
        if (control % 2 == 1) {
            const int width = (length & 0xFF) % largest_view;
            const int height = (length >> 8) % largest_view;
            try {
                resize_decoder_output(*decoder, width, height);
            } catch (const std::runtime_error&) {
                continue;  // no converter for these sizes: the previous view stays
            }
            picture_size = static_cast<std::size_t>(width) * height * 3;
            output.assign(picture_size, 0);
            output.resize(picture_size + guard_size, guard_byte);
            continue;
        }
        const auto bytes = input.bytes(length);
        // A copy of exactly the frame's length, so a read past it is caught.
        auto frame = std::make_unique<unsigned char[]>(bytes.size());
        if (!bytes.empty()) std::memcpy(frame.get(), bytes.data(), bytes.size());
        decode_frame(*decoder, frame.get(), static_cast<int>(bytes.size()), output.data());
        check(guard_intact(output, picture_size));
    }
    return 0;
}
