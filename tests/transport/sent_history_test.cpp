/*
 * Tests sent_history, a fixed-capacity ring of sent video datagrams that are looked up again by
 * sequence and fragment index, and repair_credit, which builds up half the bytes it is told about,
 * up to a cap, for callers to spend. Datagrams are built with encode_header and a payload that
 * differs by sequence and index. They are recorded as separate header and payload spans and
 * compared byte for byte with what find returns.
 */
#include "transport/sent_history.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "transport/datagram_header.h"
#include "transport/repair_credit.h"

namespace livecam {
namespace {

// A video fragment whose payload tells sequence and index apart, `payload` bytes long.
std::vector<unsigned char> fragment(std::int32_t sequence, int index, std::size_t payload) {
    // Header fields are kind 0, the index, a count of 3, the sequence and actor 7; each payload
    // byte is sequence * 5 + index * 3 + i, truncated to a byte.
    std::vector<unsigned char> datagram(header_size + payload);
    encode_header({0, static_cast<std::uint8_t>(index), 3, sequence, 7},
                  std::span(datagram).first<header_size>());
    for (std::size_t i = 0; i < payload; ++i)
        datagram[header_size + i] = static_cast<unsigned char>(sequence * 5 + index * 3 + i);
    return datagram;
}

void record(sent_history& history, const std::vector<unsigned char>& datagram) {
    history.record(std::span(datagram).first<header_size>(),
                   std::span(datagram).subspan(header_size));
}

bool holds(const sent_history& history, const std::vector<unsigned char>& datagram) {
    const auto header = *decode_header(datagram);
    const auto found = history.find(header.sequence, header.fragment_index);
    // find returns an empty span for a miss; comparing with the whole datagram checks header and
    // payload together.
    return std::vector<unsigned char>(found.begin(), found.end()) == datagram;
}

TEST(SentHistory, FindsEachHeldDatagramByteForByte) {
    sent_history history(8);
    const std::vector<std::vector<unsigned char>> sent{
        fragment(1, 0, fragment_payload_size), fragment(1, 1, fragment_payload_size),
        fragment(1, 2, 1), fragment(2, 0, 0), fragment(3, 0, 500)};
    for (const auto& datagram : sent) record(history, datagram);
    for (const auto& datagram : sent) EXPECT_TRUE(holds(history, datagram));
    // Index 3 was never recorded, nor any fragment of sequence 4.
    EXPECT_TRUE(history.find(1, 3).empty());
    EXPECT_TRUE(history.find(4, 0).empty());
    EXPECT_TRUE(history.find(1 + 65536, 0).empty());  // only the low 16 bits match
}

// The ring keeps the newest `capacity` datagrams across the wrap of the sequence from 65535
// to 0, and a sequence number that comes round again finds its newest use.
TEST(SentHistory, PushesOutTheOldestAcrossTheSequenceWrap) {
    sent_history history(5);
    std::vector<std::vector<unsigned char>> sent;
    for (std::int32_t sequence : {65533, 65534, 65535, 0, 1, 2})
        sent.push_back(fragment(sequence, 0, 100));
    for (const auto& datagram : sent) record(history, datagram);
    // Six records in a ring of five push out 65533, the oldest.
    EXPECT_TRUE(history.find(65533, 0).empty());
    for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_TRUE(holds(history, sent[i])) << i;

    const auto again = fragment(65535, 0, 7);
    record(history, again);
    // Recording 65535 again pushes out 65534, by then the oldest, and the lookup finds the newer
    // 7-byte use.
    EXPECT_TRUE(history.find(65534, 0).empty());
    EXPECT_TRUE(holds(history, again));
    EXPECT_TRUE(holds(history, sent[3]));
}

TEST(SentHistory, KeepsNothingLongerThanAFragment) {
    sent_history history(2);
    // A payload one byte over fragment_payload_size is not kept at all.
    const auto too_long = fragment(1, 0, fragment_payload_size + 1);
    record(history, too_long);
    EXPECT_TRUE(history.find(1, 0).empty());
}

TEST(RepairCredit, EarnsHalfTheStreamUpToTheCap) {
    repair_credit credit(1000);
    credit.earn(1001);  // 500.5 bytes
    // Credit builds up at half the byte count: 1001 earns 500.5, so 501 cannot be spent but 500
    // can, leaving 0.5.
    EXPECT_FALSE(credit.spend(501));
    EXPECT_TRUE(credit.spend(500));
    credit.earn(1);  // the odd half-bytes add up
    EXPECT_TRUE(credit.spend(1));
    EXPECT_FALSE(credit.spend(1));

    // 100000 would earn 50000, but the cap of 1000 holds it there.
    credit.earn(100000);
    EXPECT_FALSE(credit.spend(1001));
    EXPECT_TRUE(credit.spend(1000));
    EXPECT_FALSE(credit.spend(1));
}

}  // namespace
}  // namespace livecam
