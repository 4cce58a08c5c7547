// The relay against what an attacker on an open network sends: view requests forged with a
// victim's source address (a raw socket), requests from sockets that never answer the
// challenge, and senders for a keyed actor id without its key. The real relay program, real
// senders and receivers on loopback. What the relay sent is read from its statistics once it
// has handled every datagram of a case, so no check depends on timing.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "loopback_socket.h"
#include "relay_watch.h"
#include "support/child_process.h"
#include "support/deadline.h"
#include "support/relay_process.h"
#include "support/spoofed_udp.h"
#include "support/test_address.h"
#include "test_frames.h"
#include "transport/datagram_header.h"
#include "transport/receiver.h"
#include "transport/sender.h"

namespace livecam {
namespace {

using test::caught_datagram;
using test::loopback_socket;
using test::make_frame;
using test::relay_process;
using test::wait_until;
using test::watching_receiver;
using namespace std::chrono_literals;

constexpr int actor_id = 3;
constexpr int key_frame_length = 30000;  // 31 fragments
constexpr int live_frame_length = 1500;  // 2 fragments

std::vector<unsigned char> view_request(int actor, int viewer) {
    std::vector<unsigned char> request(header_size);
    encode_header(control_header(message_kind::view_request, actor, viewer),
                  std::span(request).first<header_size>());
    return request;
}

std::vector<unsigned char> answer_to(std::vector<unsigned char> challenge) {
    challenge[0] = static_cast<unsigned char>(message_kind::challenge_answer);
    return challenge;
}

bool is_view_challenge(const std::vector<unsigned char>& datagram, int actor) {
    const auto header = decode_header(datagram);
    return datagram.size() == challenge_size &&
           datagram[0] == static_cast<unsigned char>(message_kind::view_challenge) &&
           requested_actor_id(*header) == actor;
}

// Everything waiting on the socket. Called once the relay's statistics show that it has sent
// all it will for the case, so the datagrams are queued already.
std::vector<std::vector<unsigned char>> drain(loopback_socket& socket) {
    std::vector<std::vector<unsigned char>> caught;
    while (auto datagram = socket.receive(200ms)) caught.push_back(std::move(datagram->bytes));
    return caught;
}

std::size_t total_bytes(const std::vector<std::vector<unsigned char>>& datagrams) {
    std::size_t bytes = 0;
    for (const auto& datagram : datagrams) bytes += datagram.size();
    return bytes;
}

// The payloads of the video fragments among `datagrams`, in order.
std::vector<unsigned char> video_payload(const std::vector<std::vector<unsigned char>>& datagrams) {
    std::vector<unsigned char> payload;
    for (const auto& datagram : datagrams)
        if (datagram.size() > header_size && datagram[0] == 0)
            payload.insert(payload.end(), datagram.begin() + header_size, datagram.end());
    return payload;
}

// A relay with a large key frame of actor 3 cached, from a real sender.
struct relay_with_key_frame {
    relay_process relay;
    sender actor{actor_id, [](std::chrono::milliseconds) {}};
    const std::vector<unsigned char> key_frame = make_frame(1, key_frame_length, true);
    const std::vector<unsigned char> live_frame = make_frame(2, live_frame_length, false);

    relay_with_key_frame(const std::string& address, std::vector<std::string> options)
        : relay(address, std::move(options)) {
        actor.reset_destination(address.c_str());
        actor.send_frame(key_frame.data(), key_frame_length);
    }
    test::udp_endpoint endpoint() const {
        return loopback_socket::endpoint(relay.address(), peer_port);
    }
    // Sends a live frame and waits until the relay has handled `datagrams` in all, the
    // frame's included; returns the datagrams it has sent in all by then.
    long send_live_frame_and_count_sent(long datagrams) {
        actor.send_frame(live_frame.data(), live_frame_length);
        EXPECT_TRUE(wait_until([&] { return relay.stat("in") == datagrams; })) << relay.output();
        return relay.stat("out");
    }
};

constexpr long key_frame_fragments = 31;
constexpr long live_frame_fragments = 2;

enum class forged_answer { none, guessed, stolen };

struct forgery_case {
    const char* name;
    int forged_requests;
    forged_answer answer;
    std::size_t victim_challenges;
    long unvalidated;
};

TEST(RelayAttack, ForgedViewRequestsGetTheVictimOnlyChallengesNeverVideo) {
    const forgery_case table[] = {
        {"a view request", 1, forged_answer::none, 1, 0},
        {"ten view requests", 10, forged_answer::none, 10, 0},
        {"a view request and a guessed answer", 1, forged_answer::guessed, 1, 1},
        // The attacker asks for itself and forges an answer with the token it was sent.
        {"an answer with the attacker's own token", 0, forged_answer::stolen, 0, 1},
    };
    for (const forgery_case& c : table) {
        SCOPED_TRACE(c.name);
        relay_with_key_frame rig(test::test_address(1), {"--stats", "0.05"});
        loopback_socket victim(test::test_address(2), 0);
        loopback_socket attacker(test::test_address(3), 0);
        ASSERT_TRUE(wait_until([&] { return rig.relay.stat("in") == key_frame_fragments; }));

        test::spoofed_udp forger;
        const auto from = victim.local_endpoint();
        auto forge = [&](const std::vector<unsigned char>& datagram) {
            ASSERT_TRUE(forger.send(from.address().to_string(), from.port(), rig.relay.address(),
                                    peer_port, datagram));
        };
        for (int i = 0; i < c.forged_requests; ++i) forge(view_request(actor_id, 1));
        long datagrams = key_frame_fragments + c.forged_requests;
        long attacker_challenges = 0;
        if (c.answer == forged_answer::guessed) {
            std::vector<unsigned char> guess(challenge_size, 0);
            encode_header(control_header(message_kind::challenge_answer, actor_id, 1),
                          std::span(guess).first<header_size>());
            forge(guess);
            ++datagrams;
        }
        if (c.answer == forged_answer::stolen) {
            attacker.send_to(view_request(actor_id, 1), rig.endpoint());
            const auto own = attacker.receive(10s);
            ASSERT_TRUE(own && is_view_challenge(own->bytes, actor_id));
            forge(answer_to(own->bytes));
            datagrams += 2;
            attacker_challenges = 1;
        }

        const long sent = rig.send_live_frame_and_count_sent(datagrams + live_frame_fragments);
        EXPECT_EQ(sent, static_cast<long>(c.victim_challenges) + attacker_challenges);
        const auto caught = drain(victim);
        EXPECT_EQ(caught.size(), c.victim_challenges);
        for (const auto& datagram : caught) EXPECT_TRUE(is_view_challenge(datagram, actor_id));
        EXPECT_LE(total_bytes(caught), 3 * header_size * c.forged_requests);
        EXPECT_EQ(rig.relay.stat("unvalidated"), c.unvalidated);
        EXPECT_EQ(rig.relay.stat("viewers"), 0);
    }
}

struct plain_viewer_case {
    const char* name;
    std::vector<std::string> options;
    bool answers;
    bool served;  // gets the cached key frame, then the live stream
};

TEST(RelayAttack, ServesAPlainSocketOnlyOnceItAnswersUnlessUnvalidatedViewersAreAllowed) {
    const plain_viewer_case table[] = {
        {"never answers", {}, false, false},
        {"answers", {}, true, true},
        {"never answers, --unvalidated-viewers", {"--unvalidated-viewers"}, false, true},
    };
    for (const plain_viewer_case& c : table) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options{"--stats", "0.05"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        relay_with_key_frame rig(test::test_address(1), options);
        loopback_socket viewer(test::test_address(2), 0);
        ASSERT_TRUE(wait_until([&] { return rig.relay.stat("in") == key_frame_fragments; }));

        viewer.send_to(view_request(actor_id, 1), rig.endpoint());
        const auto challenge = viewer.receive(10s);
        ASSERT_TRUE(challenge && is_view_challenge(challenge->bytes, actor_id));
        long datagrams = key_frame_fragments + 1;
        if (c.answers) {
            viewer.send_to(answer_to(challenge->bytes), rig.endpoint());
            ++datagrams;
        }

        const long sent = rig.send_live_frame_and_count_sent(datagrams + live_frame_fragments);
        const auto caught = drain(viewer);
        const long video = c.served ? key_frame_fragments + live_frame_fragments : 0;
        EXPECT_EQ(sent, 1 + video);
        ASSERT_EQ(static_cast<long>(caught.size()), video);
        if (!c.served) {
            EXPECT_LE(challenge->bytes.size(), 3 * header_size);
            continue;
        }
        auto expected = rig.key_frame;
        expected.insert(expected.end(), rig.live_frame.begin(), rig.live_frame.end());
        EXPECT_EQ(video_payload(caught), expected);
    }
}

// A keys file for the test's lifetime.
struct keys_file {
    const std::string path = test::temporary_path("livecam-relay-attack-keys");
    explicit keys_file(const std::string& text) { std::ofstream(path) << text; }
    ~keys_file() { std::remove(path.c_str()); }
};

struct intruder_case {
    const char* name;
    const char* key;       // "" for none
    long offers;           // proofs offered unasked, each answered by a challenge
    long rejected_proofs;  // counted as bad-key beside the dropped fragments and offers
};

TEST(RelayAttack, ForwardsAKeyedActorOnlyFromTheEndpointThatProvedTheKey) {
    constexpr int keyed_id = 12;
    const char* const key = "the-key-of-actor-12";
    const keys_file keys("# actor key\n12 the-key-of-actor-12\n");
    // A long publisher timeout: only a proof can move the id to another source here.
    relay_process relay(test::test_address(), {"--stats", "0.05", "--actor-keys", keys.path,
                                               "--publisher-timeout", "600"});
    watching_receiver viewer(1, keyed_id, relay.address());
    ASSERT_TRUE(wait_until([&] { return relay.stat("viewers") == 1; }));

    auto keyed_sender = [&] {
        auto made = std::make_unique<sender>(keyed_id, [](std::chrono::milliseconds) {});
        made->set_publish_key(key);
        made->reset_destination(relay.address().c_str());
        return made;
    };
    // One-fragment frames: a forwarded fragment of anyone's would show as a whole frame.
    const auto own = make_frame(1, 500, true);
    const auto foreign = make_frame(2, 500, true);
    const auto returned = make_frame(3, 500, true);
    auto shows = [&](const std::vector<unsigned char>& frame) {
        const auto shown = viewer.copy();
        return std::find(shown.begin(), shown.end(), frame) != shown.end();
    };
    // The first fragments from a new source are dropped while the relay asks for the proof.
    auto send_until_shown = [&](sender& sending, const std::vector<unsigned char>& frame) {
        return wait_until(
            [&] {
                sending.send_frame(frame.data(), static_cast<int>(frame.size()));
                return shows(frame);
            },
            10s, 50ms);
    };

    auto owner = keyed_sender();
    ASSERT_TRUE(send_until_shown(*owner, own)) << relay.output();
    EXPECT_GE(owner->counters().proofs_sent, 1u);

    const intruder_case intruders[] = {
        {"no key", "", 0, 0},
        {"a wrong key", "not-the-key", 1, 2},
    };
    int tag = 10;
    for (const intruder_case& c : intruders) {
        SCOPED_TRACE(c.name);
        const long bad_before = relay.stat("bad-key");  // before the intruder's offer
        sender intruder(keyed_id, [](std::chrono::milliseconds) {});
        intruder.set_publish_key(c.key);
        intruder.reset_destination(relay.address().c_str());
        intruder.send_frame(foreign.data(), static_cast<int>(foreign.size()));
        ASSERT_TRUE(wait_until([&] {
            return relay.stat("bad-key") >= bad_before + 1 + c.offers + c.rejected_proofs &&
                   intruder.counters().proofs_sent == static_cast<std::uint64_t>(c.rejected_proofs);
        })) << relay.output();
        // The owner's next frame goes straight through; the intruder's never shows.
        const auto next = make_frame(tag++, 500, true);
        owner->send_frame(next.data(), static_cast<int>(next.size()));
        ASSERT_TRUE(wait_until([&] { return shows(next); }));
        EXPECT_FALSE(shows(foreign));
    }

    // The actor comes back from a new socket while the old one holds the id: its proof takes
    // the id back at once.
    auto returning = keyed_sender();
    ASSERT_TRUE(send_until_shown(*returning, returned)) << relay.output();
    for (const auto& frame : viewer.copy()) EXPECT_NE(frame, foreign);
    EXPECT_EQ(relay.stat("foreign-publisher"), 0);
}

}  // namespace
}  // namespace livecam
