/*
 * Puts the 12-byte header and the repair request on the wire and reads them back, and does the
 * arithmetic of cutting and pacing a frame. encode_header and decode_header fix the byte layout.
 * control_header and the repair request codec reuse that layout by placing an actor id in the
 * sequence field at offset 4 and another value at offset 8, so their decoders read those two
 * fields crosswise.
 */
#include "transport/datagram_header.h"

namespace livecam {
namespace {

// Writes the low byte first, whatever the host's own order; the value is made unsigned first so
// the shifts stay defined for negative ids.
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
    // Converted back to signed, so a field written from -1 reads back as -1.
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

void encode_repair_request(const repair_request& request,
                           std::span<unsigned char, repair_request_size> out) {
    // Fragment index 0; the actor id goes in the sequence field and the frame's sequence in the
    // actor_id field, so they land at offsets 4 and 8.
    encode_header({static_cast<std::uint8_t>(message_kind::repair_request), 0,
                   request.fragment_count, request.actor_id, request.sequence},
                  out.first<header_size>());
    for (std::size_t byte = 0; byte < repair_bitmap_size; ++byte) {
        unsigned char bits = 0;
        for (std::size_t bit = 0; bit < 8; ++bit) {
            const std::size_t index = byte * 8 + bit;
            // The bitmap has 256 bits but the bitset only 255, so the top bit of byte 31 is always
            // written as 0.
            if (index < request.missing.size() && request.missing.test(index))
                bits |= static_cast<unsigned char>(1u << bit);
        }
        out[header_size + byte] = bits;
    }
}

std::optional<repair_request> decode_repair_request(std::span<const unsigned char> datagram) {
    const auto header = decode_header(datagram);
    if (!header || datagram.size() != repair_request_size ||
        header->kind != static_cast<std::uint8_t>(message_kind::repair_request))
        return std::nullopt;
    repair_request request;
    request.fragment_count = header->fragment_count;
    request.actor_id = header->sequence;  // offset 4
    request.sequence = header->actor_id;  // offset 8
    for (std::size_t index = 0; index < request.missing.size(); ++index)
        if ((datagram[header_size + index / 8] >> (index % 8)) & 1u) request.missing.set(index);
    return request;
}

int fragment_count_for(int length) {
    const int payload = static_cast<int>(fragment_payload_size);
    // Ceiling division: a frame of 988 bytes gives 1 fragment, and one of 989 bytes gives 2.
    return (length + payload - 1) / payload;
}

int pacing_delay_ms(int fragment_count) {
    // Spreads the waits over 60 ms in all: 4 fragments wait 60 / 3 = 20 ms after each of the first
    // three, and a single fragment waits nothing.
    return fragment_count > 1 ? 60 / (fragment_count - 1) : 0;
}

bool starts_key_frame(std::span<const unsigned char> frame_start) {
    constexpr unsigned char sequence_parameter_set = 0x67;
    return frame_start.size() > 4 && frame_start[4] == sequence_parameter_set;
}

}  // namespace livecam
