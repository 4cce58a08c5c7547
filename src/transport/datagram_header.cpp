#include "transport/datagram_header.h"

namespace livecam {
namespace {

void put_le32(unsigned char* out, std::int32_t value) {
    const auto bits = static_cast<std::uint32_t>(value);
    out[0] = static_cast<unsigned char>(bits);
    out[1] = static_cast<unsigned char>(bits >> 8);
    out[2] = static_cast<unsigned char>(bits >> 16);
    out[3] = static_cast<unsigned char>(bits >> 24);
}

std::int32_t get_le32(const unsigned char* in) {
    const std::uint32_t bits = std::uint32_t{in[0]} | std::uint32_t{in[1]} << 8 |
                               std::uint32_t{in[2]} << 16 | std::uint32_t{in[3]} << 24;
    return static_cast<std::int32_t>(bits);
}

}  // namespace

datagram_header control_header(message_kind kind, std::int32_t actor_id, std::int32_t viewer_id) {
    return {static_cast<std::uint8_t>(kind), 0, 0, actor_id, viewer_id};
}

void encode_header(const datagram_header& header, std::span<unsigned char, header_size> out) {
    out[0] = header.kind;
    out[1] = header.fragment_index;
    out[2] = header.fragment_count;
    out[3] = 0;
    put_le32(&out[4], header.sequence);
    put_le32(&out[8], header.actor_id);
}

std::optional<datagram_header> decode_header(std::span<const unsigned char> datagram) {
    if (datagram.size() < header_size) return std::nullopt;
    return datagram_header{datagram[0], datagram[1], datagram[2], get_le32(&datagram[4]),
                           get_le32(&datagram[8])};
}

int fragment_count_for(int length) {
    const int payload = static_cast<int>(fragment_payload_size);
    return (length + payload - 1) / payload;
}

int pacing_delay_ms(int fragment_count) {
    return fragment_count > 1 ? 60 / (fragment_count - 1) : 0;
}

}  // namespace livecam
