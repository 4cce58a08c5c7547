#include "transport/datagram_header.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <string>

namespace livecam {
namespace {

TEST(DatagramHeader, WritesLittleEndianFieldsAtTheirOffsets) {
    std::array<unsigned char, header_size> bytes;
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
    EXPECT_FALSE(decode_header(std::span(datagram).first(11)));
}

struct fragmentation_case {
    int length;
    int fragment_count;
    int delay_ms;
};

void PrintTo(const fragmentation_case& c, std::ostream* out) {
    *out << c.length << " bytes";
}

class Fragmentation : public testing::TestWithParam<fragmentation_case> {};

TEST_P(Fragmentation, CountsFragmentsAndPacing) {
    EXPECT_EQ(fragment_count_for(GetParam().length), GetParam().fragment_count);
    EXPECT_EQ(pacing_delay_ms(GetParam().fragment_count), GetParam().delay_ms);
}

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
    EXPECT_EQ(sequence_distance(65535, 0), 1);
    EXPECT_EQ(sequence_distance(65534, 1), 3);
    EXPECT_EQ(sequence_distance(0, 65535), -1);
    EXPECT_EQ(sequence_distance(-1, 1), 2);
}

// The wire may carry any 32-bit sequence; the difference must not overflow on the way.
TEST(SequenceDistance, TakesAnyThirtyTwoBitValueFromTheWire) {
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(sequence_distance(highest, lowest), 1);
    EXPECT_EQ(sequence_distance(lowest, highest), -1);
    EXPECT_EQ(sequence_distance(-2, highest), 1);
    EXPECT_EQ(sequence_distance(lowest, 65535), -1);
}

}  // namespace
}  // namespace livecam
