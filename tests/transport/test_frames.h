/*
 * Builds test frames and the exact datagrams a sender is expected to cut them into, so transport
 * tests can compare output byte for byte.
 */
#pragma once

// Encoded-looking frames for the transport tests: a start code, then 0x67 (key frame) or
// 0x41, then bytes that tell the frame and the position apart, so damage shows.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "transport/datagram_header.h"

namespace livecam::test {

inline std::vector<unsigned char> make_frame(int tag, int length, bool key) {
    std::vector<unsigned char> frame(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i)
        frame[static_cast<std::size_t>(i)] = static_cast<unsigned char>(tag * 31 + i * 7 + i / 251);
    const std::array<unsigned char, 5> start{0, 0, 0, 1,
                                             static_cast<unsigned char>(key ? 0x67 : 0x41)};
    // A frame shorter than five bytes keeps only as much of the start code as fits.
    std::copy_n(start.begin(), std::min<std::size_t>(start.size(), frame.size()), frame.begin());
    return frame;
}

// The datagrams a sender makes of `frame`.
inline std::vector<std::vector<unsigned char>> cut_frame(const std::vector<unsigned char>& frame,
                                                         std::int32_t sequence,
                                                         std::int32_t actor_id) {
    const int length = static_cast<int>(frame.size());
    // An empty frame still yields one datagram that holds only the header.
    const int count = length == 0 ? 1 : fragment_count_for(length);
    std::vector<std::vector<unsigned char>> datagrams;
    for (int index = 0; index < count; ++index) {
        // With 988-byte payloads, 2000 bytes give fragments covering [0, 988), [988, 1976) and
        // [1976, 2000).
        const auto begin = std::min<std::size_t>(frame.size(), index * fragment_payload_size);
        const auto end = std::min<std::size_t>(frame.size(), begin + fragment_payload_size);
        std::vector<unsigned char> datagram(header_size + end - begin);
        encode_header({0, static_cast<std::uint8_t>(index), static_cast<std::uint8_t>(count),
                       sequence, actor_id},
                      std::span(datagram).first<header_size>());
        std::copy(frame.begin() + static_cast<long>(begin), frame.begin() + static_cast<long>(end),
                  datagram.begin() + header_size);
        datagrams.push_back(std::move(datagram));
    }
    return datagrams;
}

}  // namespace livecam::test
