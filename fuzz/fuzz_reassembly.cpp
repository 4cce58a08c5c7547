// The receiver's handling of any sequence of datagrams, without a socket: each datagram goes
// through the same steps as one taken from the relay's address (skip what is not a video
// fragment, store it, look for a completed frame) and every frame handed on is read whole.
//
// Input: datagrams one after another, each as a 16-bit little-endian length (taken modulo
// 1501, the receive buffer being 1500 bytes) followed by that many bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "byte_reader.h"
#include "transport/datagram_header.h"
#include "transport/reassembly.h"

namespace {

using namespace livecam;

constexpr std::size_t receive_buffer_size = 1500;

void check(bool condition) {
    if (!condition) std::abort();
}

// Reads every byte of a frame handed on, as the decoder would.
unsigned read_whole(std::span<const unsigned char> frame) {
    unsigned sum = 0;
    for (unsigned char byte : frame) sum += byte;
    return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::byte_reader input({data, size});
    reassembly frames;
    volatile unsigned seen = 0;

    while (!input.empty()) {
        const auto bytes = input.bytes(input.u16() % (receive_buffer_size + 1));
        // A copy of exactly the datagram's length, so a read past it is caught.
        auto datagram = std::make_unique<unsigned char[]>(bytes.size());
        if (!bytes.empty()) std::memcpy(datagram.get(), bytes.data(), bytes.size());
        const std::span<const unsigned char> view(datagram.get(), bytes.size());

        if (!view.empty() && view[0] != static_cast<unsigned char>(message_kind::video_fragment))
            continue;
        const auto header = decode_header(view);
        if (!header) continue;
        frames.store(*header, view.subspan(header_size));
        if (const auto frame = frames.take_completed()) {
            check(frame->size() <= static_cast<std::size_t>(slot_capacity));
            seen = seen + read_whole(*frame);
        }
    }
    const auto counters = frames.counters();
    check(counters.frames_completed == counters.frames_accepted + counters.frames_rejected);
    return 0;
}
