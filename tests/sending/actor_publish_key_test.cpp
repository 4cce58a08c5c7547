// The actor's publish key: with a plain socket standing in for a relay that challenges it,
// and through the real relay guarding the actor's id, to a viewer.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <set>
#include <span>
#include <vector>

#include "livecam/actor.h"
#include "livecam/viewer.h"
#include "sending_support.h"
#include "support/child_process.h"
#include "support/deadline.h"
#include "support/relay_process.h"
#include "support/test_address.h"
#include "support/x_server.h"
#include "transport/datagram_header.h"
#include "transport/loopback_socket.h"
#include "transport/publisher_key.h"

namespace livecam::test {
namespace {

constexpr int actor_id = 61;

std::vector<unsigned char> publisher_challenge() {
    std::vector<unsigned char> bytes(challenge_size, 0xC3);
    encode_header(control_header(message_kind::publisher_challenge, actor_id, 0),
                  std::span(bytes).first<header_size>());
    return bytes;
}

bool is_kind(const caught_datagram& datagram, message_kind kind) {
    return !datagram.bytes.empty() && datagram.bytes[0] == static_cast<unsigned char>(kind);
}

TEST(actor_publish_key, proves_the_key_while_set_and_answers_nothing_once_it_is_cleared) {
    use_x_server();
    loopback_socket relay(test_address(), 3001);
    actor subject(actor_id);
    subject.reset_device_index(test_camera_index());
    subject.reset_send_destination(test_address().c_str(), nullptr);
    subject.reset_publish_key("actor key");
    ASSERT_TRUE(subject.start_send());
    const auto first = relay.receive(5s);
    ASSERT_TRUE(first);
    const auto challenge = publisher_challenge();

    relay.send_to(challenge, first->source);
    std::optional<caught_datagram> proof;
    ASSERT_TRUE(wait_until(
        [&] {
            auto datagram = relay.receive(100ms);
            if (datagram && is_kind(*datagram, message_kind::publisher_proof)) proof = datagram;
            return proof.has_value();
        },
        10s, 0ms));
    ASSERT_EQ(proof->bytes.size(), publisher_proof_size);
    EXPECT_TRUE(publisher_mac_matches("actor key",
                                      std::span<const unsigned char, challenge_size>(challenge),
                                      std::span(proof->bytes).last<proof_mac_size>()));

    // Cleared: the fragments of three more frames come, and no proof before them.
    subject.reset_publish_key(nullptr);
    relay.send_to(challenge, first->source);
    std::set<std::int32_t> frames;
    bool proved = false;
    EXPECT_TRUE(wait_until(
        [&] {
            const auto datagram = relay.receive(100ms);
            if (!datagram) return false;
            proved = proved || is_kind(*datagram, message_kind::publisher_proof);
            if (is_kind(*datagram, message_kind::video_fragment))
                frames.insert(decode_header(datagram->bytes)->sequence);
            return frames.size() > 3;
        },
        10s, 0ms));
    EXPECT_FALSE(proved);
}

// The relay lets the actor publish its guarded id only after the proof, and forwards only to
// a viewer that has answered its own challenge: a picture through both shows both work.
TEST(actor_publish_key, a_relay_guarding_the_id_forwards_the_keyed_actor_to_a_viewer) {
    test_window window(320, 240);
    const std::string keys = temporary_path("actor_keys");
    std::ofstream(keys) << actor_id << " actor-key\n";
    relay_process relay(test_address(), {"--actor-keys", keys});  // listens once it returns

    actor sending(actor_id);
    sending.reset_device_index(test_camera_index());
    sending.reset_send_destination(relay.address().c_str(), nullptr);
    sending.reset_publish_key("actor-key");
    viewer showing(62);
    showing.reset_receive_destation(relay.address().c_str(), nullptr);
    showing.reset_actor_id(actor_id);
    showing.reset_view_positon(window.reference(), 0, 0, 320, 240);
    showing.start_view();
    ASSERT_TRUE(sending.start_send());
    EXPECT_TRUE(shows_new_frames(window, 0, 0, 320, 240, 5));
    EXPECT_TRUE(relay.process().running());
    std::remove(keys.c_str());
}

}  // namespace
}  // namespace livecam::test
