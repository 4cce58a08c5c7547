/*
 * Unit tests pin the datagram header layout, fragment counts and pacing, 16-bit wrap-aware
 * sequence distance, and the repair request encoding. Each test checks exact bytes or values
 * against the encoders and decoders.
 */
#include "transport/datagram_header.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace livecam {
namespace {

TEST(DatagramHeader, WritesLittleEndianFieldsAtTheirOffsets) {
    std::array<unsigned char, header_size> bytes;
    // Multi-byte fields go out low byte first: 258, which is 0x0102, is written as 0x02 then 0x01,
    // and the -2 below becomes 0xFE followed by three 0xFF.
    encode_header({0, 1, 3, 258, 7}, bytes);
    const std::array<unsigned char, header_size> expected{0x00, 0x01, 0x03, 0x00, 0x02, 0x01,
                                                          0x00, 0x00, 0x07, 0x00, 0x00, 0x00};
    EXPECT_EQ(bytes, expected);

    encode_header(control_header(message_kind::view_request, -2, 0x01020304), bytes);
    const std::array<unsigned char, header_size> request{0x01, 0x00, 0x00, 0x00, 0xFE, 0xFF,
                                                         0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01};
    EXPECT_EQ(bytes, request);
}

TEST(DatagramHeader, ReadsBackWhatWasWrittenAndRefusesShortDatagrams) {
    std::array<unsigned char, header_size + 5> datagram{};
    encode_header({0, 254, 255, 65535, -123456}, std::span(datagram).first<header_size>());
    const auto header = decode_header(datagram);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->kind, 0);
    EXPECT_EQ(header->fragment_index, 254);
    EXPECT_EQ(header->fragment_count, 255);
    EXPECT_EQ(header->sequence, 65535);
    EXPECT_EQ(header->actor_id, -123456);
    // A span of 11 bytes is too short for a header and must decode to nothing.
    EXPECT_FALSE(decode_header(std::span(datagram).first(11)));
}

struct fragmentation_case {
    int length;
    int fragment_count;
    int delay_ms;
};

// Names each case by its length in gtest output.
void PrintTo(const fragmentation_case& c, std::ostream* out) {
    *out << c.length << " bytes";
}

class Fragmentation : public testing::TestWithParam<fragmentation_case> {};

TEST_P(Fragmentation, CountsFragmentsAndPacing) {
    EXPECT_EQ(fragment_count_for(GetParam().length), GetParam().fragment_count);
    EXPECT_EQ(pacing_delay_ms(GetParam().fragment_count), GetParam().delay_ms);
}

// The counts fit 988 payload bytes per fragment: 988 fits in one, 989 needs two, 65536 needs 67.
// The delays fit 60 / (count − 1) in whole milliseconds, with 0 for one fragment: 2 gives 60, 16
// gives 4, 61 gives 1, and 62 or more give 0.
INSTANTIATE_TEST_SUITE_P(
    Lengths, Fragmentation,
    testing::Values(fragmentation_case{1, 1, 0}, fragmentation_case{500, 1, 0},
                    fragmentation_case{988, 1, 0}, fragmentation_case{989, 2, 60},
                    fragmentation_case{1976, 2, 60}, fragmentation_case{2000, 3, 30},
                    fragmentation_case{988 * 16, 16, 4}, fragmentation_case{988 * 61, 61, 1},
                    fragmentation_case{988 * 61 + 1, 62, 0}, fragmentation_case{65536, 67, 0}));

TEST(SequenceDistance, IsWrapAwareInSixteenBits) {
    EXPECT_EQ(sequence_distance(1, 2), 1);
    EXPECT_EQ(sequence_distance(2, 1), -1);
    // Only the low 16 bits count: 65535 to 0 is one step forward, and -1 reads as 65535, so -1 to
    // 1 is 2.
    EXPECT_EQ(sequence_distance(65535, 0), 1);
    EXPECT_EQ(sequence_distance(65534, 1), 3);
    EXPECT_EQ(sequence_distance(0, 65535), -1);
    EXPECT_EQ(sequence_distance(-1, 1), 2);
}

// The wire may carry any 32-bit sequence; the difference must not overflow on the way.
TEST(SequenceDistance, TakesAnyThirtyTwoBitValueFromTheWire) {
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    // Low 16 bits first: highest ends in 0xFFFF and lowest in 0x0000, so highest to lowest is one
    // step forward.
    EXPECT_EQ(sequence_distance(highest, lowest), 1);
    EXPECT_EQ(sequence_distance(lowest, highest), -1);
    EXPECT_EQ(sequence_distance(-2, highest), 1);
    EXPECT_EQ(sequence_distance(lowest, 65535), -1);
}

TEST(RepairRequest, NamesMissingFragmentsOfOneFrameBitByBit) {
    repair_request request;
    request.actor_id = 7;
    request.sequence = 0x0102;
    request.fragment_count = 66;
    // Index 254 lies past fragment_count 66 but still round-trips below, so the bitmap is not cut
    // to the count.
    for (std::size_t index : {0u, 9u, 65u, 254u}) request.missing.set(index);
    std::array<unsigned char, repair_request_size> bytes;
    encode_repair_request(request, bytes);
    const std::array<unsigned char, header_size> header{8, 0, 66, 0, 7, 0, 0, 0, 2, 1, 0, 0};
    EXPECT_TRUE(std::equal(header.begin(), header.end(), bytes.begin()));
    // The bitmap starts at byte 12, one bit per index, least significant first: index 9 is byte 12
    // + 9/8 = 13, bit 9 % 8 = 1, so 0x02.
    EXPECT_EQ(bytes[12], 0x01);  // index 0
    EXPECT_EQ(bytes[13], 0x02);  // index 9
    EXPECT_EQ(bytes[20], 0x02);  // index 65
    EXPECT_EQ(bytes[43], 0x40);  // index 254

    const auto decoded = decode_repair_request(bytes);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->actor_id, 7);
    EXPECT_EQ(decoded->sequence, 0x0102);
    EXPECT_EQ(decoded->fragment_count, 66);
    EXPECT_EQ(decoded->missing, request.missing);

    EXPECT_FALSE(decode_repair_request(std::span(bytes).first<repair_request_size - 1>()));
    // A first byte of 0 instead of 8 is refused, so the decoder checks the kind.
    bytes[0] = 0;
    EXPECT_FALSE(decode_repair_request(bytes));
}

}  // namespace
}  // namespace livecam
