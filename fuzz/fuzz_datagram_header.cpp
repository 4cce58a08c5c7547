// The header codec on any bytes: decoding never reads past the datagram, and what it reads
// encodes back to the same bytes (byte 3 aside, which is always written as 0). The frame
// cutting arithmetic holds for every frame length a sender accepts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "transport/datagram_header.h"

namespace {

using namespace livecam;

void check(bool condition) {
    if (!condition) std::abort();
}

void check_round_trip(std::span<const std::uint8_t> datagram) {
    const auto header = decode_header(datagram);
    check(header.has_value() == (datagram.size() >= header_size));
    if (!header) return;

    std::array<unsigned char, header_size> written;
    encode_header(*header, written);
    check(written[3] == 0);
    written[3] = datagram[3];
    check(std::memcmp(written.data(), datagram.data(), header_size) == 0);

    const auto again = decode_header(written);
    check(again && again->kind == header->kind && again->fragment_index == header->fragment_index &&
          again->fragment_count == header->fragment_count && again->sequence == header->sequence &&
          again->actor_id == header->actor_id);

    const auto control =
        control_header(message_kind::view_request, header->sequence, header->actor_id);
    check(requested_actor_id(control) == header->sequence);
    check(requesting_viewer_id(control) == header->actor_id);
}

void check_cutting(int length) {
    const int count = fragment_count_for(length);
    const int payload = static_cast<int>(fragment_payload_size);
    check(count >= 1 && count <= max_fragment_count);
    check((count - 1) * payload < length && length <= count * payload);
    check(pacing_delay_ms(count) >= 0 && pacing_delay_ms(count) <= 60);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A copy of exactly the input's size, so any read past the datagram is caught.
    const auto datagram = std::make_unique<std::uint8_t[]>(size);
    if (size > 0) std::memcpy(datagram.get(), data, size);
    check_round_trip({datagram.get(), size});

    if (size >= 4) {
        std::uint32_t bits;
        std::memcpy(&bits, data, sizeof bits);
        check_cutting(1 + static_cast<int>(bits % static_cast<std::uint32_t>(max_frame_length)));
        const auto a = static_cast<std::int32_t>(bits);
        const auto b = static_cast<std::int32_t>(bits * 2654435761u);
        const int distance = sequence_distance(a, b);
        check(distance >= -32768 && distance <= 32767);
        check(distance == -32768 || sequence_distance(b, a) == -distance);
    }
    return 0;
}
