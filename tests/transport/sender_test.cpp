/*
 * Tests the UDP sender against loopback sockets bound at the relay's address. Each test builds a
 * sender with an actor id and a pause function, points it at the relay with reset_destination,
 * then sends frames or injects datagrams. It checks what the relay socket catches and what
 * counters() reports. Headers are read back with decode_header, so cutting, pacing, sequence
 * numbering and failure counting are all checked from the bytes on the wire. Later tests switch
 * destinations from another thread and run the publisher challenge-and-proof exchange that follows
 * set_publish_key.
 */
#include "transport/sender.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/system/system_error.hpp>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>

#include "loopback_socket.h"
#include "relay_address.h"
#include "support/deadline.h"
#include "support/test_address.h"
#include "test_frames.h"
#include "transport/datagram_header.h"
#include "transport/publisher_key.h"

namespace livecam {
namespace {

using test::loopback_socket;
using test::make_frame;
using namespace std::chrono_literals;

// Records the waits a sender asks for instead of sleeping.
struct recorded_pauses {
    // Each requested wait in whole milliseconds, in the order the sender asked for them; SendFrame
    // compares this list with the case's expected waits.
    std::vector<int> waits;
    sender::pause_function function() {
        // Captures this, so the recorder must outlive any sender holding the returned function.
        return [this](std::chrono::milliseconds wait) {
            waits.push_back(static_cast<int>(wait.count()));
        };
    }
};

// Collects up to count datagrams but stops early once a receive waits 5 s for nothing, so a lost
// datagram shows as a size mismatch instead of a hang.
std::vector<std::vector<unsigned char>> catch_datagrams(loopback_socket& relay, std::size_t count) {
    std::vector<std::vector<unsigned char>> caught;
    while (caught.size() < count) {
        auto datagram = relay.receive(5s);
        if (!datagram) break;
        caught.push_back(std::move(datagram->bytes));
    }
    return caught;
}

struct send_case {
    // The length handed to send_frame; datagram_lengths are the expected sizes in order with the
    // header included, waits the expected pauses in milliseconds.
    int length;
    std::vector<int> datagram_lengths;
    std::vector<int> waits;
};

// Lets gtest name a failing case by its frame length instead of dumping both vectors.
void PrintTo(const send_case& c, std::ostream* out) {
    *out << c.length << " bytes";
}

class SendFrame : public testing::TestWithParam<send_case> {};

TEST_P(SendFrame, CutsPacesAndLabelsFragments) {
    const send_case& expected = GetParam();
    const std::string address = test::relay_address();
    loopback_socket relay(address, 3001);
    recorded_pauses pauses;
    // Actor id 7, which every header below must carry.
    sender sending(7, pauses.function());
    sending.reset_destination(address.c_str());
    const auto frame = make_frame(1, expected.length, true);
    sending.send_frame(frame.data(), expected.length);

    const auto caught = catch_datagrams(relay, expected.datagram_lengths.size());
    ASSERT_EQ(caught.size(), expected.datagram_lengths.size());
    std::vector<unsigned char> rebuilt;
    for (std::size_t i = 0; i < caught.size(); ++i) {
        EXPECT_EQ(caught[i].size(), static_cast<std::size_t>(expected.datagram_lengths[i]));
        // A new sender's first frame is video kind 0 with sequence 1; fragment_index counts from 0
        // and fragment_count equals the number of datagrams caught.
        const auto header = decode_header(caught[i]);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->kind, 0);
        EXPECT_EQ(header->fragment_index, i);
        EXPECT_EQ(header->fragment_count, caught.size());
        EXPECT_EQ(header->sequence, 1);
        EXPECT_EQ(header->actor_id, 7);
        // Payloads after the header_size bytes are joined in arrival order, so rebuilt equals the
        // frame only if no byte was lost, duplicated or reordered.
        rebuilt.insert(rebuilt.end(), caught[i].begin() + header_size, caught[i].end());
    }
    EXPECT_EQ(rebuilt, frame);
    EXPECT_EQ(pauses.waits, expected.waits);
}

// A 1-byte frame arrives as a 13-byte datagram, so the header is 12 bytes and 988 payload bytes
// fill a 1000-byte datagram. 2000 bytes cut as 988 + 988 + 24, giving 1000, 1000 and 36. The waits
// are given per case, not derived here.
INSTANTIATE_TEST_SUITE_P(
    Lengths, SendFrame,
    testing::Values(send_case{1, {13}, {}}, send_case{500, {512}, {}}, send_case{988, {1000}, {0}},
                    send_case{1976, {1000, 1000}, {60, 60}},
                    send_case{2000, {1000, 1000, 36}, {30, 30}},
                    send_case{988 * 62, std::vector<int>(62, 1000), std::vector<int>(62, 0)},
                    send_case{65536,
                              [] {
                                  // 65536 bytes need 67 fragments: 66 full ones carry 66 * 988 =
                                  // 65208 bytes, leaving 328, so the last datagram is 12 + 328 =
                                  // 340 bytes.
                                  std::vector<int> lengths(67, 1000);
                                  lengths.back() = 12 + 65536 - 66 * 988;
                                  return lengths;
                              }(),
                              std::vector<int>(66, 0)}),
    [](const auto& param_info) { return "length_" + std::to_string(param_info.param.length); });

// Dereferences the decoded header unchecked, so it is used only on datagrams already expected to
// decode.
std::int32_t sequence_of(const std::vector<unsigned char>& datagram) {
    return decode_header(datagram)->sequence;
}

// Sequence numbers go 1 to the failing frame and 2 to the empty one, so the first datagram caught
// carries 3. The 1500-byte frame cuts into 988 + 512, and only those two datagrams are counted as
// sent.
TEST(Sender, FailsWithoutDestinationAndStillCountsTheFrame) {
    const std::string address = test::relay_address();
    loopback_socket relay(address, 3001);
    sender sending(3, [](std::chrono::milliseconds) {});
    const auto frame = make_frame(1, 1500, true);
    // No destination set yet: send_frame throws and the failure is counted once.
    EXPECT_THROW(sending.send_frame(frame.data(), 1500), boost::system::system_error);
    sending.send_frame(frame.data(), 0);  // sends nothing, takes a number
    sending.reset_destination(address.c_str());
    sending.send_frame(frame.data(), 1500);
    const auto caught = catch_datagrams(relay, 2);
    ASSERT_EQ(caught.size(), 2u);
    EXPECT_EQ(sequence_of(caught[0]), 3);
    EXPECT_EQ(sending.counters().send_failures, 1u);
    EXPECT_EQ(sending.counters().datagrams_sent, 2u);
}

// The 65534 empty frames take sequences 1 through 65534 without sending anything, so the three
// real frames get 65535, 0 and 1.
TEST(Sender, SequenceWrapsToZeroAfter65535) {
    const std::string address = test::relay_address();
    loopback_socket relay(address, 3001);
    sender sending(3, [](std::chrono::milliseconds) {});
    sending.reset_destination(address.c_str());
    const auto frame = make_frame(1, 100, false);
    for (int i = 0; i < 65534; ++i) sending.send_frame(frame.data(), 0);
    for (int i = 0; i < 3; ++i) sending.send_frame(frame.data(), 100);
    const auto caught = catch_datagrams(relay, 3);
    ASSERT_EQ(caught.size(), 3u);
    EXPECT_EQ(sequence_of(caught[0]), 65535);
    EXPECT_EQ(sequence_of(caught[1]), 0);
    EXPECT_EQ(sequence_of(caught[2]), 1);
    // Raw header bytes are checked as well as the decoded value, pinning the wire layout at 65535.
    EXPECT_EQ(caught[0][6], 0);
    EXPECT_EQ(caught[0][7], 0);
}

// Five junk datagrams of 0 to 3000 bytes, every byte 3, reach the sender's own port; all must be
// counted as ignored, and a frame must still go out afterwards.
TEST(Sender, IgnoresWhateverReachesItsSocket) {
    const std::string address = test::relay_address();
    loopback_socket relay(address, 3001);
    sender sending(3, [](std::chrono::milliseconds) {});
    sending.reset_destination(address.c_str());
    const auto to_sender = loopback_socket::endpoint("127.0.0.1", sending.local_port());
    for (std::size_t length : {0, 1, 12, 1000, 3000}) {
        std::vector<unsigned char> junk(length, 3);
        relay.send_to(junk, to_sender);
    }
    // Polled rather than read once, as the counter may lag behind the send_to calls.
    EXPECT_TRUE(test::wait_until([&] { return sending.counters().datagrams_ignored == 5; }));
    const auto frame = make_frame(1, 100, true);
    sending.send_frame(frame.data(), 100);
    EXPECT_EQ(catch_datagrams(relay, 1).size(), 1u);
}

TEST(Sender, KeepsTheDestinationWhenANewOneDoesNotResolve) {
    const std::string address = test::relay_address();
    loopback_socket relay(address, 3001);
    sender sending(3, [](std::chrono::milliseconds) {});
    sending.reset_destination(address.c_str());
    // A name under .invalid never resolves, so this throws; the frame below must still reach the
    // earlier destination.
    EXPECT_THROW(sending.reset_destination("no-such-host.invalid"), boost::system::system_error);
    const auto frame = make_frame(1, 100, true);
    sending.send_frame(frame.data(), 100);
    EXPECT_EQ(catch_datagrams(relay, 1).size(), 1u);
}

// Every datagram goes wholly to one of the destinations while another thread switches them.
TEST(SenderThreads, SwitchingDestinationWhileSendingLosesNothing) {
    const std::string first_address = test::test_address(1);
    const std::string second_address = test::test_address(2);
    // Two sockets at different addresses on the same port, so a frame cut in half by a switch
    // would leave datagrams at both.
    loopback_socket first(first_address, 3001);
    loopback_socket second(second_address, 3001);
    // Each requested pause becomes a real 100 us sleep, widening the window in which a switch can
    // land in the middle of a frame.
    sender sending(3, [](std::chrono::milliseconds) { std::this_thread::sleep_for(100us); });
    sending.reset_destination(first_address.c_str());
    constexpr int frames = 150;
    const auto frame = make_frame(1, 2500, true);

    std::atomic<bool> sent{false};
    // Raised by the main thread as it drains both sockets, and read by the capture thread to pace
    // its sends.
    std::atomic<std::size_t> arrived{0};
    std::thread capture([&] {
        // Frame i goes out only after all 3 * i datagrams of the earlier frames have arrived.
        for (int i = 0; i < frames; ++i) {
            // One frame in flight at a time, so no socket buffer can overflow.
            test::wait_until([&] { return arrived >= 3u * i; }, 10s, 1ms);
            sending.send_frame(frame.data(), 2500);
        }
        sent = true;
    });
    std::thread host([&] {
        for (int i = 0; !sent; ++i) {
            // Even rounds point at the second address and odd rounds back at the first, every 200
            // us, until capture has set sent.
            sending.reset_destination(i % 2 == 0 ? second_address.c_str() : first_address.c_str());
            std::this_thread::sleep_for(200us);
        }
    });
    std::size_t whole = 0;
    std::size_t at_second = 0;
    const bool all = test::wait_until(
        [&] {
            for (loopback_socket* socket : {&first, &second}) {
                while (auto datagram = socket->receive(0ms)) {
                    const auto header = decode_header(datagram->bytes);
                    // 2500 bytes cut into 988, 988 and 2500 - 1976 = 524 payload bytes, so indexes
                    // 0 and 1 expect 988 and index 2 expects 524.
                    const std::size_t payload = header->fragment_index < 2 ? 988 : 2500 - 2 * 988;
                    // A datagram counts as whole only when its size is the header plus the payload
                    // its index implies.
                    whole += datagram->bytes.size() == header_size + payload;
                    at_second += socket == &second;
                    ++arrived;
                }
            }
            // Done once all 150 * 3 = 450 datagrams have arrived whole at one socket or the other;
            // wait_until gives up after 60 s.
            return whole == frames * 3u;
        },
        60s, 1ms);
    // Both threads are joined before the checks, so neither outlives sending or the sockets.
    capture.join();
    host.join();
    EXPECT_TRUE(all) << whole;
    // At least one datagram at the second socket shows that the switching took effect.
    EXPECT_GT(at_second, 0u);
}

// The key for the proof tests; the fixed MAC expected below is computed under it.
constexpr std::string_view publish_key = "a publish key";
constexpr int keyed_actor = 7;

// What a test varies in a publisher challenge as a relay sends it: kind 6, the actor id at
// offset 4, 0 at offset 8, then the token `tag` A1 A2 .. AF (the tag tells cases apart in
// the echo); cut or padded to `length`.
struct challenge_fields {
    // Defaults make a well-formed challenge for keyed_actor; each unanswered case changes exactly
    // one field.
    message_kind kind = message_kind::publisher_challenge;
    int actor = keyed_actor;
    std::size_t length = challenge_size;
    unsigned char tag = 0xA0;
};

// The token bytes are filled as 0xA0 + i, then the first is overwritten with the tag. The resize
// comes last, so a shorter length drops the token's tail and a longer one appends zero bytes.
std::vector<unsigned char> publisher_challenge(const challenge_fields& fields = {}) {
    std::vector<unsigned char> bytes(challenge_size);
    encode_header(control_header(fields.kind, fields.actor, 0),
                  std::span(bytes).first<header_size>());
    for (std::size_t i = 0; i < token_size; ++i)
        bytes[header_size + i] = static_cast<unsigned char>(0xA0 + i);
    bytes[header_size] = fields.tag;
    bytes.resize(fields.length);
    return bytes;
}

// Challenges are addressed to the port the sender bound locally, on 127.0.0.1.
test::udp_endpoint sender_endpoint(const sender& sending) {
    return loopback_socket::endpoint("127.0.0.1", sending.local_port());
}

// With a key and a destination the sender offers a proof that proves nothing, so that a
// relay guarding its id challenges it before its first frame.
void expect_offer(loopback_socket& relay) {
    // The offer must be publisher_proof_size bytes: a proof header for keyed_actor with 0 as the
    // header's third argument, and zero bytes everywhere after it.
    const auto offer = relay.receive(5s);
    ASSERT_TRUE(offer);
    std::vector<unsigned char> expected(publisher_proof_size);
    encode_header(control_header(message_kind::publisher_proof, keyed_actor, 0),
                  std::span(expected).first<header_size>());
    EXPECT_EQ(offer->bytes, expected);
}

TEST(SenderProof, AnswersAPublisherChallengeFromItsDestinationWithTheProof) {
    const std::string address = test::relay_address();
    loopback_socket relay(address, 3001);
    sender sending(keyed_actor, [](std::chrono::milliseconds) {});
    sending.reset_destination(address.c_str());
    // Setting a key while a destination is set makes the sender send the empty offer, read by
    // expect_offer.
    sending.set_publish_key(publish_key);
    expect_offer(relay);
    const auto challenge = publisher_challenge();
    relay.send_to(challenge, sender_endpoint(sending));

    const auto proof = relay.receive(5s);
    ASSERT_TRUE(proof);
    // The proof echoes the challenge byte for byte except the kind in byte 0, then appends the
    // MAC.
    auto expected = challenge;
    expected[0] = static_cast<unsigned char>(message_kind::publisher_proof);
    // HMAC-SHA-256 under "a publish key" over the challenge as sent, worked out apart.
    expected.insert(expected.end(),
                    {0x9e, 0xee, 0x52, 0x0c, 0xa6, 0x1c, 0xe2, 0xb8, 0xa5, 0x45, 0xbd,
                     0xd7, 0x76, 0x7c, 0x4e, 0xba, 0x8f, 0xf9, 0xa9, 0xfd, 0xc9, 0x68,
                     0x5b, 0xc7, 0xbd, 0xcc, 0x4a, 0xff, 0x96, 0x4c, 0x8c, 0x44});
    ASSERT_EQ(proof->bytes, expected);
    // The MAC is also checked through publisher_mac_matches, so the helper and the sender must
    // agree.
    EXPECT_TRUE(publisher_mac_matches(publish_key,
                                      std::span<const unsigned char, challenge_size>(challenge),
                                      std::span(proof->bytes).last<proof_mac_size>()));
    EXPECT_EQ(sending.counters().proofs_sent, 1u);
    // Answering a challenge raises a key-frame request that take_key_frame_request clears when
    // read, so the second call returns false.
    EXPECT_TRUE(sending.take_key_frame_request());
    EXPECT_FALSE(sending.take_key_frame_request());

    // A new key replaces the old one.
    sending.set_publish_key("another key");
    expect_offer(relay);
    relay.send_to(challenge, sender_endpoint(sending));
    const auto second = relay.receive(5s);
    ASSERT_TRUE(second);
    ASSERT_EQ(second->bytes.size(), publisher_proof_size);
    // Only a MAC under the new key is accepted, so the old key is no longer used.
    EXPECT_TRUE(publisher_mac_matches("another key",
                                      std::span<const unsigned char, challenge_size>(challenge),
                                      std::span(second->bytes).last<proof_mac_size>()));
    // Every answered challenge raises the key-frame request again.
    EXPECT_TRUE(sending.take_key_frame_request());
}

// Where a challenge comes from: the destination's own socket, another port at the destination's
// address, or another address.
enum class challenger { destination, destination_other_port, other_address };

struct unanswered_challenge {
    const char* name;
    std::vector<unsigned char> bytes;
    // Defaults to the destination, the only source from which a proof is expected.
    challenger from = challenger::destination;
};

// Other programs' datagrams may reach the sender's port at any time, so the cases are told
// apart by the tag that a proof would echo, not by counting what the sender ignored.
TEST(SenderProof, AnswersNothingElse) {
    const std::string address = test::relay_address();
    loopback_socket relay(address, 3001);
    // Port 0 lets the system choose, giving a second source at the destination's address.
    loopback_socket relay_other_port(address, 0);
    // One address is all Wine gives (relay_address.h): there the other-address case is left out.
    const bool own_addresses = test::has_own_addresses();
    std::optional<loopback_socket> stranger;
    // A third socket at another address is bound only where the host has more than one loopback
    // address.
    if (own_addresses) stranger.emplace(test::test_address(2), 3001);
    sender sending(keyed_actor, [](std::chrono::milliseconds) {});
    sending.reset_destination(address.c_str());

    // Without a key. Then the key is set: the sender must have taken this challenge first.
    relay.send_to(publisher_challenge({.tag = 0x01}), sender_endpoint(sending));
    // The keyless challenge must be counted as ignored before the key is set; otherwise it might
    // be answered afterwards and show up as tag 0x01.
    ASSERT_TRUE(test::wait_until([&] { return sending.counters().datagrams_ignored >= 1; }));
    sending.set_publish_key(publish_key);
    expect_offer(relay);

    // Each row's tag is 0x02 plus its position, which answered() maps back to the row's name.
    const std::vector<unanswered_challenge> table{
        {"from another port of the destination's address", publisher_challenge({.tag = 0x02}),
         challenger::destination_other_port},
        {"from another address", publisher_challenge({.tag = 0x03}), challenger::other_address},
        {"27 bytes", publisher_challenge({.length = challenge_size - 1, .tag = 0x04})},
        {"29 bytes", publisher_challenge({.length = challenge_size + 1, .tag = 0x05})},
        {"a proof's length", publisher_challenge({.length = publisher_proof_size, .tag = 0x06})},
        {"another actor id", publisher_challenge({.actor = keyed_actor + 1, .tag = 0x07})},
        {"a view challenge",
         publisher_challenge({.kind = message_kind::view_challenge, .tag = 0x08})},
    };
    for (const auto& unanswered : table) {
        if (unanswered.from == challenger::other_address && !own_addresses) continue;
        // Rows without a from field come from the destination itself, so a malformed challenge
        // arrives from the same socket a valid one would.
        loopback_socket& from = unanswered.from == challenger::destination ? relay
                                : unanswered.from == challenger::destination_other_port
                                    ? relay_other_port
                                    : *stranger;
        from.send_to(unanswered.bytes, sender_endpoint(sending));
    }
    // A well-formed challenge last: its proof is the first to come, as the sender takes
    // datagrams in order and sends every proof to the destination.
    relay.send_to(publisher_challenge({.tag = 0xEE}), sender_endpoint(sending));
    const auto proof = relay.receive(5s);
    ASSERT_TRUE(proof);
    ASSERT_GT(proof->bytes.size(), header_size);
    // The echoed tag is the first token byte, straight after the header.
    const int tag = proof->bytes[header_size];
    const auto answered = [&]() -> std::string {
        if (tag == 0x01) return "without a key";
        // Tags from 0x02 onward index the table and name the row that wrongly got a proof.
        if (tag >= 0x02 && tag - 0x02 < static_cast<int>(table.size()))
            return table[tag - 0x02].name;
        return "tag " + std::to_string(tag);
    };
    EXPECT_EQ(tag, 0xEE) << "answered: " << answered();
    // Exactly one proof: neither the keyless challenge nor any table row was answered.
    EXPECT_EQ(sending.counters().proofs_sent, 1u);
}

}  // namespace
}  // namespace livecam
