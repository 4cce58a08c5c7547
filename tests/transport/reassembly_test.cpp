/*
 * Exercises the frame reassembly that sits behind the datagram header: each test cuts frames made
 * by the shared test helpers into datagrams, feeds them one by one, and checks both what comes out
 * and the store result of each datagram. The assembler helper calls take_completed after every
 * store, so a frame is recorded the moment its last fragment lands and never later. The cases
 * cover arrival order, repeats, starting on a key frame and then accepting only the next sequence,
 * giving up and evicting pending frames, the 16-bit sequence wrap, empty frames, and header or
 * length bounds.
 */
#include "transport/reassembly.h"

#include <gtest/gtest.h>

#include <cctype>
#include <numeric>
#include <string>

#include "test_frames.h"

namespace livecam {
namespace {

using test::cut_frame;
using test::make_frame;

// A test's name made of its case's name: letters and digits kept, anything else as '_'.
const auto case_name = [](const auto& param_info) {
    // Parameter names from gtest may hold only letters, digits and underscores, so "count 0"
    // becomes "count_0".
    std::string name = param_info.param.name;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
};

// Feeds datagrams to a reassembly and records what it hands on.
struct assembler {
    reassembly frames;
    std::vector<std::vector<unsigned char>> delivered;

    // Expects every datagram to carry a decodable header, since the optional is dereferenced
    // unchecked; the payload handed to store is everything after header_size.
    store_result feed(const std::vector<unsigned char>& datagram) {
        const auto header = decode_header(datagram);
        const auto result = frames.store(*header, std::span(datagram).subspan(header_size));
        if (auto frame = frames.take_completed())
            delivered.emplace_back(frame->begin(), frame->end());
        return result;
    }
    void feed_all(const std::vector<std::vector<unsigned char>>& datagrams) {
        for (const auto& datagram : datagrams) feed(datagram);
    }
    // Every frame here is cut for actor id 1.
    void send_frame(int sequence, int length, bool key) {
        feed_all(cut_frame(make_frame(sequence, length, key), sequence, 1));
    }
};

TEST(Reassembly, RebuildsAFrameFromFragmentsInAnyOrder) {
    // 988 * 4 + 100 = 4052 bytes gives four full 988-byte fragments and one of 100, so the loop
    // below runs all 5! = 120 orders.
    const auto frame = make_frame(1, 988 * 4 + 100, true);
    const auto datagrams = cut_frame(frame, 1, 1);
    std::vector<int> order(datagrams.size());
    std::iota(order.begin(), order.end(), 0);
    do {  // every order of the five fragments, the last one first included
        assembler receiving;
        for (int index : order) receiving.feed(datagrams[static_cast<std::size_t>(index)]);
        ASSERT_EQ(receiving.delivered.size(), 1u);
        EXPECT_EQ(receiving.delivered[0], frame);
    } while (std::next_permutation(order.begin(), order.end()));
}

// 2000 bytes cut into three fragments (988, 988, 24); a repeat reports duplicate and must not
// count towards completion.
TEST(Reassembly, IgnoresRepeatedFragmentsSoAFrameNeverCompletesWithHoles) {
    assembler receiving;
    const auto frame = make_frame(1, 2000, true);
    const auto datagrams = cut_frame(frame, 1, 1);
    EXPECT_EQ(receiving.feed(datagrams[0]), store_result::stored);
    EXPECT_EQ(receiving.feed(datagrams[0]), store_result::duplicate);
    EXPECT_EQ(receiving.feed(datagrams[1]), store_result::stored);
    EXPECT_EQ(receiving.feed(datagrams[1]), store_result::duplicate);
    EXPECT_TRUE(receiving.delivered.empty());
    receiving.feed(datagrams[2]);
    ASSERT_EQ(receiving.delivered.size(), 1u);
    EXPECT_EQ(receiving.delivered[0], frame);
}

// Frame 1 is refused before any key frame, and 5 and 6 are refused because 4 is missing, until key
// frame 7 restarts the stream: seven frames complete, four are accepted and three are rejected.
TEST(Reassembly, StartsWithAKeyFrameAndThenTakesOnlyTheNextFrame) {
    assembler receiving;
    receiving.send_frame(1, 3000, false);  // joined mid-stream: not a key frame
    receiving.send_frame(2, 20000, true);
    receiving.send_frame(3, 1500, false);
    receiving.send_frame(5, 1500, false);  // 4 never came
    receiving.send_frame(6, 1500, false);
    // 65536 bytes take 67 fragments: 66 full ones (65208 bytes) and a last one of 328.
    receiving.send_frame(7, 65536, true);  // the largest frame a sender is given
    receiving.send_frame(8, 900, false);
    ASSERT_EQ(receiving.delivered.size(), 4u);
    EXPECT_EQ(receiving.delivered[0], make_frame(2, 20000, true));
    EXPECT_EQ(receiving.delivered[1], make_frame(3, 1500, false));
    EXPECT_EQ(receiving.delivered[2], make_frame(7, 65536, true));
    EXPECT_EQ(receiving.delivered[3], make_frame(8, 900, false));
    const auto counters = receiving.frames.counters();
    EXPECT_EQ(counters.frames_completed, 7u);
    EXPECT_EQ(counters.frames_accepted, 4u);
    EXPECT_EQ(counters.frames_rejected, 3u);
}

// Frame 2 is given up when a newer frame completes, so 3 and 4 cannot follow it and only the key
// frames 1 and 5, then 6, reach delivery; the straggler opens frame 2 again and is given up a
// second time when 6 completes.
TEST(Reassembly, GivesUpAnOlderIncompleteFrameWhenANewerOneCompletes) {
    assembler receiving;
    receiving.send_frame(1, 1000, true);
    const auto lost = cut_frame(make_frame(2, 3000, false), 2, 1);
    receiving.feed(lost[0]);  // frame 2 never completes
    receiving.send_frame(3, 1000, false);
    receiving.send_frame(4, 1000, false);
    receiving.send_frame(5, 1000, true);
    receiving.feed(lost[1]);  // a straggler opens a slot again, and is given up later
    receiving.send_frame(6, 1000, false);
    ASSERT_EQ(receiving.delivered.size(), 3u);
    EXPECT_EQ(receiving.delivered[1], make_frame(5, 1000, true));
    EXPECT_EQ(receiving.frames.counters().frames_given_up, 2u);
}

struct eviction_case {
    const char* name;
    // Sequences are taken modulo 65536, so some cases run past the wrap.
    int first_sequence;  // of five frames in a row, 16-bit
};

void PrintTo(const eviction_case& c, std::ostream* out) {
    *out << c.name;
}

class Eviction : public testing::TestWithParam<eviction_case> {};

TEST_P(Eviction, GivesUpTheOldestOfFourPendingFramesForAFifth) {
    assembler receiving;
    std::vector<int> sequences;
    std::vector<std::vector<std::vector<unsigned char>>> frames;
    for (int i = 0; i < 5; ++i) {
        const int sequence = (GetParam().first_sequence + i) % 65536;
        sequences.push_back(sequence);
        frames.push_back(cut_frame(make_frame(sequence, 2000, true), sequence, 1));
    }
    // Only four frames may be pending, so starting the fifth drops the oldest by wrapping sequence
    // order, not by raw value.
    for (const auto& frame : frames) receiving.feed(frame[0]);   // five frames started
    EXPECT_EQ(receiving.frames.counters().frames_given_up, 1u);  // the oldest made room
    for (std::size_t i = 1; i < 5; ++i) {  // the other four complete, oldest first
        receiving.feed(frames[i][1]);
        receiving.feed(frames[i][2]);
    }
    ASSERT_EQ(receiving.delivered.size(), 4u);
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_EQ(receiving.delivered[i - 1], make_frame(sequences[i], 2000, true));
    // The evicted frame's first fragment was thrown away with its slot, so its remaining two
    // fragments open a new slot that can never complete.
    receiving.feed(frames[0][1]);
    receiving.feed(frames[0][2]);  // the oldest restarted without its first fragment
    EXPECT_EQ(receiving.delivered.size(), 4u);
}

// From 65532 the five run 65532 to 65535 and then 0; from 65535 the oldest is 65535 and the rest
// are 0 to 3, so eviction must treat 65535 as older than 0.
INSTANTIATE_TEST_SUITE_P(Order, Eviction,
                         testing::Values(eviction_case{"in one run", 10},
                                         eviction_case{"oldest four before the wrap", 65532},
                                         eviction_case{"straddling the wrap", 65533},
                                         eviction_case{"oldest just before the wrap", 65535}),
                         case_name);

// 0 has to count as the frame after 65535, or delivery would stop at the wrap.
TEST(Reassembly, KeepsFramesFlowingAcrossTheSequenceWrap) {
    assembler receiving;
    receiving.send_frame(65534, 2500, true);
    receiving.send_frame(65535, 2500, false);
    receiving.send_frame(0, 2500, false);
    receiving.send_frame(1, 2500, false);
    ASSERT_EQ(receiving.delivered.size(), 4u);
    EXPECT_EQ(receiving.delivered[2], make_frame(0, 2500, false));
}

// A zero-length frame is still delivered, as an empty vector, and keeps the sequence moving so
// frame 3 is accepted.
TEST(Reassembly, AcceptsAnEmptyFrameInSequence) {
    assembler receiving;
    receiving.send_frame(1, 600, true);
    receiving.send_frame(2, 0, false);
    receiving.send_frame(3, 600, false);  // follows the empty frame
    ASSERT_EQ(receiving.delivered.size(), 3u);
    EXPECT_TRUE(receiving.delivered[1].empty());
    EXPECT_EQ(receiving.delivered[2], make_frame(3, 600, false));
}

struct malformed_case {
    const char* name;
    int fragment_index;
    int fragment_count;
    int payload_length;
    store_result expected;
    // Frame 8 is used where a count of 66 would otherwise be refused merely for differing from
    // frame 7's count of 3.
    int sequence = 7;  // another frame than 7 when the count would differ from 7's
};

void PrintTo(const malformed_case& c, std::ostream* out) {
    *out << c.name;
}

class MalformedFragment : public testing::TestWithParam<malformed_case> {};

TEST_P(MalformedFragment, IsDroppedWithoutTouchingAnySlot) {
    const malformed_case& bad = GetParam();
    assembler receiving;
    // Frame 7's first fragment is stored before the bad datagram, so a wrongly accepted one would
    // alter or fill frame 7's slot.
    receiving.feed(cut_frame(make_frame(7, 2000, true), 7, 1)[0]);  // frame 7 has 3 fragments
    std::vector<unsigned char> datagram(header_size + static_cast<std::size_t>(bad.payload_length),
                                        0xEE);
    encode_header({0, static_cast<std::uint8_t>(bad.fragment_index),
                   static_cast<std::uint8_t>(bad.fragment_count), bad.sequence, 1},
                  std::span(datagram).first<header_size>());
    EXPECT_EQ(receiving.feed(datagram), bad.expected) << bad.name;
    // Feeding all of frame 7 again repeats fragment 0 as a duplicate; a single intact delivery
    // shows the bad datagram left the slot unchanged.
    for (const auto& rest : cut_frame(make_frame(7, 2000, true), 7, 1)) receiving.feed(rest);
    ASSERT_EQ(receiving.delivered.size(), 1u);
    EXPECT_EQ(receiving.delivered[0], make_frame(7, 2000, true));
}

// Inner fragments must be exactly 988 bytes; too_long covers lengths the slot cannot hold: index
// 66 of 67 with 400 bytes needs 66 * 988 + 400 = 65608 bytes, over the 65536 of the largest frame,
// and a count of 255 is further still.
INSTANTIATE_TEST_SUITE_P(
    Bounds, MalformedFragment,
    testing::Values(
        malformed_case{"count 0", 0, 0, 10, store_result::malformed},
        malformed_case{"index not below count", 3, 3, 10, store_result::malformed},
        malformed_case{"index equal to count, full size", 66, 66, 988, store_result::malformed, 8},
        malformed_case{"payload over 988", 2, 3, 989, store_result::malformed},
        malformed_case{"short inner fragment", 1, 3, 500, store_result::malformed},
        malformed_case{"count differs from the frame's", 1, 4, 988, store_result::malformed},
        malformed_case{"past the slot", 66, 67, 400, store_result::too_long},
        malformed_case{"frame too long", 0, 255, 988, store_result::too_long}),
    case_name);

}  // namespace
}  // namespace livecam
