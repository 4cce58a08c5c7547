#pragma once

// The 12-byte header that starts every datagram, and the arithmetic of cutting frames into
// video fragments. Multi-byte fields are little-endian on the wire, written and read byte by
// byte so the host's own byte order never matters.

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace livecam {

inline constexpr std::size_t header_size = 12;
inline constexpr std::size_t fragment_payload_size = 988;
inline constexpr std::size_t max_datagram_size = header_size + fragment_payload_size;
inline constexpr int max_fragment_count = 255;
inline constexpr int max_frame_length =
    max_fragment_count * static_cast<int>(fragment_payload_size);
inline constexpr const char* peer_service = "3001";
inline constexpr std::uint16_t peer_port = 3001;

enum class message_kind : std::uint8_t {
    video_fragment = 0,
    view_request = 1,
    reception_notice = 2,
    to_sender = 3,
    view_challenge = 4,       // relay to viewer: prove you receive at your address
    challenge_answer = 5,     // viewer to relay: the view challenge's token, echoed
    publisher_challenge = 6,  // relay to actor: prove you hold the actor id's key
    publisher_proof = 7,      // actor to relay: the challenge's token and a MAC under the key
    repair_request = 8,       // viewer to relay, relay to actor: send these fragments again
    resync_request = 9,       // viewer to relay: replay from the latest key frame
};

// Challenges and their answers: a control header (kind, actor_id at offset 4, viewer_id at
// offset 8, 0 for the publisher kinds) followed by the relay's token; a publisher proof
// adds an HMAC-SHA-256 under the actor's key over the 28 bytes of the publisher challenge.
inline constexpr std::size_t token_size = 16;
inline constexpr std::size_t challenge_size = header_size + token_size;
inline constexpr std::size_t proof_mac_size = 32;
inline constexpr std::size_t publisher_proof_size = challenge_size + proof_mac_size;

// Video fragment: kind 0, fragment_index, fragment_count, sequence, actor_id.
// Control messages (kinds 1, 2 and 4 to 7): the actor_id asked about in the `sequence`
// position (offset 4) and viewer_id in the `actor_id` position (offset 8); use
// control_header() and the accessors below for them.
struct datagram_header {
    std::uint8_t kind = 0;
    std::uint8_t fragment_index = 0;
    std::uint8_t fragment_count = 0;
    std::int32_t sequence = 0;  // offset 4
    std::int32_t actor_id = 0;  // offset 8
};

datagram_header control_header(message_kind kind, std::int32_t actor_id, std::int32_t viewer_id);
inline std::int32_t requested_actor_id(const datagram_header& control) {
    return control.sequence;
}
inline std::int32_t requesting_viewer_id(const datagram_header& control) {
    return control.actor_id;
}

// Writes the 12 header bytes; byte 3 is written as 0.
void encode_header(const datagram_header& header, std::span<unsigned char, header_size> out);

// Reads the header of a datagram; nothing when it is shorter than 12 bytes.
std::optional<datagram_header> decode_header(std::span<const unsigned char> datagram);

// Number of fragments a frame of `length` bytes (>= 1) is cut into: ceil(length / 988).
int fragment_count_for(int length);

// Wait after each full-size fragment of a frame of `fragment_count` fragments.
int pacing_delay_ms(int fragment_count);

// Whether a frame whose bytes begin with `frame_start` (its first fragment's payload) is a key
// frame: every key frame of the stream is an IDR picture whose first NAL unit, after its
// 4-byte start code, is the sequence parameter set (NAL header byte 0x67).
bool starts_key_frame(std::span<const unsigned char> frame_start);

// A repair request names the fragments of one frame that did not arrive: byte 2 is the
// frame's fragment_count (0 when unknown), the actor id at offset 4, the frame's sequence at
// offset 8, then a bitmap of the missing fragment indices (bit i % 8 of byte 12 + i / 8).
// The fragments come back as the video fragments they were, byte for byte.
inline constexpr std::size_t repair_bitmap_size = 32;
inline constexpr std::size_t repair_request_size = header_size + repair_bitmap_size;

struct repair_request {
    std::int32_t actor_id = 0;
    std::int32_t sequence = 0;
    std::uint8_t fragment_count = 0;
    std::bitset<max_fragment_count> missing;
};

void encode_repair_request(const repair_request& request,
                           std::span<unsigned char, repair_request_size> out);
// Nothing unless the datagram is a repair request of exactly 44 bytes.
std::optional<repair_request> decode_repair_request(std::span<const unsigned char> datagram);

// Wrap-aware order of 16-bit frame sequence numbers: how far b lies after a (-32768..32767).
// The difference is taken unsigned: the wire may carry any 32-bit value.
inline int sequence_distance(std::int32_t a, std::int32_t b) {
    return static_cast<std::int16_t>(
        static_cast<std::uint16_t>(static_cast<std::uint32_t>(b) - static_cast<std::uint32_t>(a)));
}

// The sequence number `steps` frames after `sequence` (0..65535), taken unsigned likewise.
inline std::int32_t sequence_after(std::int32_t sequence, int steps) {
    return static_cast<std::uint16_t>(static_cast<std::uint32_t>(sequence) +
                                      static_cast<std::uint32_t>(steps));
}

}  // namespace livecam
