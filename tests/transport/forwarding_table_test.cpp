// The relay's forwarding table in process, on a real relay socket, with the time given
// explicitly: who is served, when each claim lapses, and what a stranger can make it send.

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <optional>
#include <string>
#include <vector>

#include "forwarding_table.h"
#include "loopback_socket.h"
#include "test_frames.h"
#include "transport/datagram_header.h"
#include "transport/publisher_key.h"

namespace livecam::relay {
namespace {

using namespace std::chrono_literals;
using bytes = std::vector<unsigned char>;

constexpr const char* relay_ip = "127.0.13.1";
// The start of a token window, so that the age of an answer is exact.
const clock::time_point t0{std::chrono::seconds(1000000)};

udp_address address_of(const test::udp_endpoint& endpoint) {
    return {htonl(endpoint.address().to_v4().to_uint()), htons(endpoint.port())};
}

// A peer of the relay: a real socket, so that what the table sends to it arrives.
struct peer {
    test::loopback_socket socket;
    udp_address address;

    explicit peer(const std::string& ip)
        : socket(ip, 0), address(address_of(socket.local_endpoint())) {}
    // What the relay sent here; it sends before handle() returns.
    std::vector<bytes> take() {
        std::vector<bytes> caught;
        while (auto datagram = socket.receive(20ms)) caught.push_back(datagram->bytes);
        return caught;
    }
};

struct rig {
    relay_options options;
    relay_socket socket;
    forwarding_table table;

    explicit rig(relay_options chosen = {})
        : options(listening(chosen)), socket(options.listen_address, 0), table(options, socket) {}
    static relay_options listening(relay_options chosen) {
        inet_pton(AF_INET, relay_ip, &chosen.listen_address);
        return chosen;
    }
    void from(const udp_address& source, const bytes& datagram, clock::time_point at) {
        received_datagram info;
        info.length = datagram.size();
        info.source = source;
        info.local_address = options.listen_address.s_addr;
        table.handle(datagram, info, at);
    }
    // Subscribes `viewer` the way a viewer that answers challenges does.
    void join(peer& viewer, std::int32_t actor_id, clock::time_point at) {
        from(viewer.address, control(message_kind::view_request, actor_id, 1), at);
        const auto challenges = viewer.take();
        ASSERT_EQ(challenges.size(), 1u);
        from(viewer.address, answer(challenges[0], message_kind::challenge_answer), at);
    }
    static bytes control(message_kind kind, std::int32_t actor_id, std::int32_t viewer_id) {
        bytes message(header_size);
        encode_header(control_header(kind, actor_id, viewer_id),
                      std::span(message).first<header_size>());
        return message;
    }
    static bytes answer(bytes challenge, message_kind kind) {
        challenge[0] = static_cast<unsigned char>(kind);
        return challenge;
    }
};

bytes fragment(std::int32_t actor_id, int tag = 1, bool key = true) {
    return test::cut_frame(test::make_frame(tag, 500, key), tag, actor_id)[0];
}

bytes proof(const bytes& challenge, const std::string& key) {
    bytes message = rig::answer(challenge, message_kind::publisher_proof);
    const proof_mac mac =
        publisher_mac(key, std::span(challenge).first<challenge_size>());
    message.insert(message.end(), mac.begin(), mac.end());
    return message;
}

TEST(ForwardingTable, ServesAViewerOnlyOnceItAnswersTheChallenge) {
    rig relay;
    peer actor("127.0.13.2"), viewer("127.0.13.3");
    relay.from(actor.address, fragment(7), t0);  // cached key frame

    relay.from(viewer.address, rig::control(message_kind::view_request, 7, 9), t0);
    const auto challenges = viewer.take();
    ASSERT_EQ(challenges.size(), 1u);  // a challenge and nothing else, at most 3x the request
    ASSERT_EQ(challenges[0].size(), challenge_size);
    EXPECT_EQ(challenges[0][0], static_cast<unsigned char>(message_kind::view_challenge));
    const auto header = decode_header(challenges[0]);
    EXPECT_EQ(requested_actor_id(*header), 7);
    EXPECT_EQ(requesting_viewer_id(*header), 9);
    relay.from(actor.address, fragment(7, 2, false), t0);
    EXPECT_TRUE(viewer.take().empty());
    EXPECT_EQ(relay.table.viewer_count(), 0u);

    relay.from(viewer.address, rig::answer(challenges[0], message_kind::challenge_answer), t0);
    EXPECT_EQ(viewer.take(), (std::vector<bytes>{fragment(7), fragment(7, 2, false)}));  // replay
    relay.from(actor.address, fragment(7, 3, false), t0 + 1s);
    EXPECT_EQ(viewer.take(), (std::vector<bytes>{fragment(7, 3, false)}));
}

TEST(ForwardingTable, RefusesAnswersThatDoNotMatchTheirChallenge) {
    struct bad_answer {
        const char* what;
        int byte;  // flipped, or -1
        bool other_port;
        clock::duration age;
    };
    const bad_answer cases[] = {
        {"a token byte changed", header_size + 3, false, 0s},
        {"another actor id", 4, false, 0s},
        {"from another port", -1, true, 0s},
        {"after two token windows", -1, false, 20s},
    };
    for (const bad_answer& c : cases) {
        SCOPED_TRACE(c.what);
        rig relay;
        peer actor("127.0.13.2"), viewer("127.0.13.3"), neighbour("127.0.13.3");
        relay.from(actor.address, fragment(7), t0);
        relay.from(viewer.address, rig::control(message_kind::view_request, 7, 9), t0);
        bytes answer = rig::answer(viewer.take().at(0), message_kind::challenge_answer);
        if (c.byte >= 0) answer[static_cast<std::size_t>(c.byte)] ^= 1;
        relay.from(c.other_port ? neighbour.address : viewer.address, answer, t0 + c.age);
        EXPECT_EQ(relay.table.counters().dropped_unvalidated, 1u);
        EXPECT_EQ(relay.table.viewer_count(), 0u);
        EXPECT_TRUE(viewer.take().empty());
        EXPECT_TRUE(neighbour.take().empty());
    }
}

TEST(ForwardingTable, EachClaimHoldsJustBeforeItsTimeoutAndLapsesAtIt) {
    relay_options options;
    options.subscription_timeout = 60s;  // consent, 30 s, ends first
    options.publisher_timeout = 5s;
    rig relay(options);
    peer actor("127.0.13.2"), viewer("127.0.13.3"), intruder("127.0.13.4");
    relay.from(actor.address, fragment(7), t0);
    relay.join(viewer, 7, t0);
    viewer.take();

    // Publisher pin: another source is refused until the owner has been silent for 5 s.
    relay.from(intruder.address, fragment(7, 2), t0 + 5s - 1ms);
    EXPECT_EQ(relay.table.counters().dropped_foreign_publisher, 1u);
    EXPECT_TRUE(viewer.take().empty());
    relay.from(intruder.address, fragment(7, 3), t0 + 5s);
    EXPECT_EQ(viewer.take().size(), 1u);

    // Consent: 30 s from the latest answer.
    relay.from(intruder.address, fragment(7, 4), t0 + 30s - 1ms);
    EXPECT_EQ(viewer.take().size(), 1u);
    relay.from(intruder.address, fragment(7, 5), t0 + 30s);
    EXPECT_TRUE(viewer.take().empty());
    relay.table.expire(t0 + 30s);
    EXPECT_EQ(relay.table.viewer_count(), 0u);
}

TEST(ForwardingTable, AnAnswerRenewsConsentAndTheSubscriptionTimeoutStillHolds) {
    relay_options options;
    options.subscription_timeout = 30s;
    rig relay(options);
    peer actor("127.0.13.2"), viewer("127.0.13.3");
    relay.join(viewer, 7, t0);
    relay.join(viewer, 7, t0 + 20s);  // the viewer's periodic request, answered again
    relay.from(actor.address, fragment(7), t0 + 50s - 1ms);
    EXPECT_EQ(viewer.take().size(), 1u);
    relay.from(actor.address, fragment(7, 2), t0 + 50s);
    EXPECT_TRUE(viewer.take().empty());

    // Without validation the subscription timeout alone bounds a viewer.
    options.unvalidated_viewers = true;
    rig open(options);
    peer old_viewer("127.0.13.5");
    open.from(old_viewer.address, rig::control(message_kind::view_request, 7, 1), t0);
    EXPECT_EQ(old_viewer.take().size(), 1u);  // a challenge, which it ignores
    open.from(actor.address, fragment(7), t0 + 30s - 1ms);
    EXPECT_EQ(old_viewer.take().size(), 1u);
    open.from(actor.address, fragment(7, 2), t0 + 30s);
    EXPECT_TRUE(old_viewer.take().empty());
}

TEST(ForwardingTable, OneSourceHoldsOnlyItsShareOfActorsAndViewers) {
    relay_options options;
    options.max_actors_per_source = 2;
    options.max_viewers_per_source = 2;
    rig relay(options);
    peer squatter("127.0.13.2"), actor("127.0.13.6"), watcher("127.0.13.7");
    for (std::int32_t id = 100; id < 104; ++id) relay.from(squatter.address, fragment(id), t0);
    EXPECT_EQ(relay.table.actor_count(), 2u);
    EXPECT_EQ(relay.table.counters().dropped_per_source_limit, 2u);
    relay.join(watcher, 7, t0);
    relay.from(actor.address, fragment(7), t0);
    EXPECT_EQ(watcher.take().size(), 1u);  // a newcomer from elsewhere is forwarded at once

    peer first("127.0.13.8"), second("127.0.13.8"), third("127.0.13.8");
    for (peer* viewer : {&first, &second, &third}) relay.join(*viewer, 7, t0 + 1s);
    EXPECT_EQ(relay.table.viewer_count(), 3u);
    EXPECT_EQ(relay.table.counters().dropped_per_source_limit, 3u);
    EXPECT_TRUE(third.take().empty());
    // Once the squatter's ids fall silent, the source may publish others.
    relay.from(squatter.address, fragment(104), t0 + 1s + options.publisher_timeout);
    EXPECT_EQ(relay.table.counters().dropped_per_source_limit, 3u);
}

TEST(ForwardingTable, AFullTableGivesNoValidatedViewerUpForAnUnvalidatedOne) {
    relay_options options;
    options.max_viewers = 2;
    options.unvalidated_viewers = true;
    rig relay(options);
    peer actor("127.0.13.2"), first("127.0.13.3"), second("127.0.13.4"), old_viewer("127.0.13.5"),
        newcomer("127.0.13.9");
    relay.join(first, 7, t0);
    relay.join(second, 7, t0 + 1s);
    relay.from(old_viewer.address, rig::control(message_kind::view_request, 7, 1), t0 + 2s);
    EXPECT_EQ(relay.table.counters().dropped_viewer_table_full, 1u);
    relay.join(newcomer, 7, t0 + 3s);  // a validated newcomer takes the oldest place
    old_viewer.take();
    relay.from(actor.address, fragment(7), t0 + 4s);
    EXPECT_TRUE(first.take().empty());
    EXPECT_EQ(second.take().size(), 1u);
    EXPECT_EQ(newcomer.take().size(), 1u);
    EXPECT_TRUE(old_viewer.take().empty());
}

TEST(ForwardingTable, AKeyedIdGoesOnlyToTheEndpointThatProvedItsKey) {
    rig relay;
    relay.table.set_actor_keys({{7, "owner's key"}});
    peer owner("127.0.13.2"), attacker("127.0.13.4"), viewer("127.0.13.3"), returned("127.0.13.2");
    relay.join(viewer, 7, t0);

    relay.from(owner.address, fragment(7), t0);
    const auto challenges = owner.take();
    ASSERT_EQ(challenges.size(), 1u);  // a challenge for the fragment, 28 bytes for 512
    EXPECT_EQ(challenges[0].size(), challenge_size);
    EXPECT_EQ(challenges[0][0], static_cast<unsigned char>(message_kind::publisher_challenge));
    EXPECT_TRUE(viewer.take().empty());
    relay.from(owner.address, proof(challenges[0], "owner's key"), t0);
    relay.from(owner.address, fragment(7, 2), t0);
    EXPECT_EQ(viewer.take().size(), 1u);

    // While the owner pauses, an attacker's fragments and false proofs get it nothing.
    relay.from(attacker.address, fragment(7, 3), t0 + 10s);
    const auto attacker_challenge = attacker.take().at(0);
    relay.from(attacker.address, proof(attacker_challenge, "a guess"), t0 + 10s);
    relay.from(attacker.address, proof(challenges[0], "owner's key"), t0 + 10s);  // replayed
    relay.from(attacker.address, fragment(7, 4), t0 + 10s);
    EXPECT_TRUE(viewer.take().empty());
    // The owner's first fragment, then the attacker's two fragments and two proofs.
    EXPECT_EQ(relay.table.counters().dropped_bad_key, 5u);
    relay.from(owner.address, fragment(7, 5), t0 + 11s);  // back from the same endpoint
    EXPECT_EQ(viewer.take().size(), 1u);

    // Back from a new endpoint: it proves the key and takes the id at once.
    relay.from(returned.address, fragment(7, 6), t0 + 12s);
    relay.from(returned.address, proof(returned.take().at(0), "owner's key"), t0 + 12s);
    relay.from(returned.address, fragment(7, 7), t0 + 12s);
    EXPECT_EQ(viewer.take().size(), 1u);
    relay.from(owner.address, fragment(7, 8), t0 + 12s);
    EXPECT_TRUE(viewer.take().empty());

    // A reload keeps a proof for an unchanged key and drops it for a changed one.
    relay.table.set_actor_keys({{7, "owner's key"}, {8, "another"}});
    relay.from(returned.address, fragment(7, 9), t0 + 13s);
    EXPECT_EQ(viewer.take().size(), 1u);
    relay.table.set_actor_keys({{7, "a new key"}});
    relay.from(returned.address, fragment(7, 10), t0 + 14s);
    EXPECT_TRUE(viewer.take().empty());
}

// The datagrams of a frame of `count` fragments.
std::vector<bytes> frame_of(std::int32_t actor_id, std::int32_t sequence, int count, bool key) {
    return test::cut_frame(
        test::make_frame(sequence, count * static_cast<int>(fragment_payload_size) - 100, key),
        sequence, actor_id);
}

bytes repair(std::int32_t actor_id, std::int32_t sequence, std::initializer_list<int> indices,
             int count = 0) {
    repair_request request;
    request.actor_id = actor_id;
    request.sequence = sequence;
    request.fragment_count = static_cast<std::uint8_t>(count);
    for (int index : indices) request.missing.set(static_cast<std::size_t>(index));
    bytes message(repair_request_size);
    encode_repair_request(request, std::span(message).first<repair_request_size>());
    return message;
}

TEST(ForwardingTable, RepairsAValidatedViewerFromItsCacheWithinItsCredit) {
    rig relay;
    peer actor("127.0.13.2"), viewer("127.0.13.3"), stranger("127.0.13.4");
    relay.join(viewer, 7, t0);
    const auto key = frame_of(7, 1, 20, true);
    for (const bytes& fragment : key) relay.from(actor.address, fragment, t0);
    viewer.take();
    actor.take();

    relay.from(viewer.address, repair(7, 1, {3, 17}), t0 + 50ms);
    EXPECT_EQ(viewer.take(), (std::vector<bytes>{key[3], key[17]}));
    relay.from(stranger.address, repair(7, 1, {3}), t0 + 50ms);
    relay.from(viewer.address, repair(8, 1, {3}), t0 + 50ms);  // not its actor
    EXPECT_TRUE(stranger.take().empty());
    EXPECT_TRUE(viewer.take().empty());

    // The credit is half of the 19,900 bytes forwarded: nine fragments of 1000 bytes.
    std::size_t repaired = 0;
    for (int round = 0; round < 5; ++round) {
        relay.from(viewer.address, repair(7, 1, {0, 1, 2, 4, 5}), t0 + 60ms);
        repaired += viewer.take().size();
    }
    EXPECT_EQ(repaired + 2, 9u);
    EXPECT_EQ(relay.table.counters().fragments_repaired, 9u);
}

TEST(ForwardingTable, ResyncsAViewerFromTheLatestKeyFrameAtMostTwiceASecond) {
    rig relay;
    peer actor("127.0.13.2"), viewer("127.0.13.3");
    relay.join(viewer, 7, t0);
    for (int sequence = 1; sequence <= 12; ++sequence)  // credit for several replays
        for (const bytes& fragment : frame_of(7, sequence, 3, sequence == 12))
            relay.from(actor.address, fragment, t0);
    viewer.take();
    const bytes resync = rig::control(message_kind::resync_request, 7, 1);
    relay.from(viewer.address, resync, t0 + 1s);
    EXPECT_EQ(viewer.take(), frame_of(7, 12, 3, true));
    relay.from(viewer.address, resync, t0 + 1s + 499ms);
    EXPECT_TRUE(viewer.take().empty());
    relay.from(viewer.address, resync, t0 + 1s + 500ms);
    EXPECT_EQ(viewer.take().size(), 3u);
    EXPECT_EQ(relay.table.counters().resyncs, 2u);
}

// What a viewer asks for and the cache lacks, the relay asks the publisher for, unless it
// did within the last 50 ms; the repaired fragment reaches the viewer like any other, and a
// request that crossed it gets no second copy.
TEST(ForwardingTable, AsksThePublisherForWhatAViewerWantsAndTheCacheLacks) {
    rig relay;
    peer actor("127.0.13.2"), viewer("127.0.13.3");
    relay.join(viewer, 7, t0);
    const auto key = frame_of(7, 1, 4, true);
    for (const std::size_t index : {0, 1, 3}) relay.from(actor.address, key[index], t0);
    EXPECT_EQ(actor.take(), std::vector<bytes>{repair(7, 1, {2}, 4)});  // the relay's own
    viewer.take();

    relay.from(viewer.address, repair(7, 1, {2, 3}, 4), t0 + 30ms);
    EXPECT_EQ(viewer.take(), std::vector<bytes>{key[3]});
    EXPECT_TRUE(actor.take().empty());
    relay.from(viewer.address, repair(7, 1, {2}, 4), t0 + 60ms);
    EXPECT_EQ(actor.take(), std::vector<bytes>{repair(7, 1, {2}, 4)});

    repair_request whole;
    whole.actor_id = 7;
    whole.sequence = 2;
    whole.missing.set();
    bytes asked(repair_request_size);
    encode_repair_request(whole, std::span(asked).first<repair_request_size>());
    relay.from(viewer.address, asked, t0 + 60ms);
    EXPECT_EQ(actor.take(), std::vector<bytes>{asked});
    // Fragment 2 twice, and the whole frame once.
    EXPECT_EQ(relay.table.counters().repairs_refused, 3u);

    relay.from(actor.address, key[2], t0 + 80ms);
    EXPECT_EQ(viewer.take(), std::vector<bytes>{key[2]});
    // A request that crossed it on the way gets no second copy; a later one does.
    relay.from(viewer.address, repair(7, 1, {2}, 4), t0 + 109ms);
    EXPECT_TRUE(viewer.take().empty());
    EXPECT_TRUE(actor.take().empty());
    relay.from(viewer.address, repair(7, 1, {2}, 4), t0 + 110ms);
    EXPECT_EQ(viewer.take(), std::vector<bytes>{key[2]});
    EXPECT_EQ(relay.table.counters().repairs_refused, 3u);
}

TEST(ForwardingTable, AsksThePublisherForWhatWentMissingOnItsWay) {
    struct loss {
        const char* what;
        std::vector<std::pair<int, int>> arrivals;  // sequence, index of 4-fragment frames
        std::vector<bytes> asked;
    };
    const loss cases[] = {
        {"a middle fragment", {{1, 0}, {1, 1}, {1, 3}}, {repair(7, 1, {2}, 4)}},
        {"a run of fragments", {{1, 0}, {1, 3}}, {repair(7, 1, {1, 2}, 4)}},
        {"the last fragments", {{1, 0}, {1, 1}, {2, 0}}, {repair(7, 1, {2, 3}, 4)}},
        {"the first fragment", {{1, 1}}, {repair(7, 1, {0}, 4)}},
        {"a whole frame",
         {{1, 0}, {1, 1}, {1, 2}, {1, 3}, {3, 0}},
         {repair(7, 2, {}, 0)}},
        {"nothing, a repaired fragment coming late", {{1, 0}, {1, 1}, {1, 3}, {1, 2}, {1, 0}},
         {repair(7, 1, {2}, 4)}},
        {"across the wrap", {{65535, 0}, {65535, 1}, {65535, 2}, {65535, 3}, {0, 1}},
         {repair(7, 0, {0}, 4)}},
    };
    for (const loss& c : cases) {
        SCOPED_TRACE(c.what);
        rig relay;
        peer actor("127.0.13.2");
        for (const auto& [sequence, index] : c.arrivals)
            relay.from(actor.address,
                       frame_of(7, sequence, 4, false)[static_cast<std::size_t>(index)], t0);
        auto asked = c.asked;
        if (std::string(c.what) == "a whole frame") {
            repair_request all;
            all.actor_id = 7;
            all.sequence = 2;
            all.missing.set();
            encode_repair_request(all, std::span(asked[0]).first<repair_request_size>());
        }
        EXPECT_EQ(actor.take(), asked);
    }
}

bytes whole_frame(std::int32_t actor_id, std::int32_t sequence) {
    repair_request request;
    request.actor_id = actor_id;
    request.sequence = sequence;
    request.missing.set();
    bytes message(repair_request_size);
    encode_repair_request(request, std::span(message).first<repair_request_size>());
    return message;
}

// Frames 1 to 6 come 100 ms apart, so frame 7 is due 100 ms after frame 6 and overdue 10 ms
// later (the least margin, as the pace is exact): only then does the relay ask the publisher
// for it whole, with what frame 6 still lacks; a frame that comes in time is not asked for.
TEST(ForwardingTable, AsksThePublisherForAFrameOverdueByTheStreamsPace) {
    struct overdue_case {
        const char* what;
        bool frame_6_whole;                // else its last fragment is lost
        std::optional<int> frame_7_at_ms;  // after frame 6; never when nothing
        int polled_at_ms;
        std::vector<bytes> asked;
    };
    const overdue_case cases[] = {
        {"frame 7 in time", true, 100, 200, {}},
        {"frame 7 late, within the margin", true, 109, 200, {}},
        {"frame 7 missing, not yet overdue", true, std::nullopt, 109, {}},
        {"frame 7 missing, overdue", true, std::nullopt, 110, {whole_frame(7, 7)}},
        {"frame 6's last fragment and frame 7 missing",
         false,
         std::nullopt,
         110,
         {repair(7, 6, {1}, 2), whole_frame(7, 7)}},
    };
    for (const overdue_case& c : cases) {
        SCOPED_TRACE(c.what);
        rig relay;
        peer actor("127.0.13.2");
        for (int sequence = 1; sequence <= 6; ++sequence) {
            const auto fragments = frame_of(7, sequence, sequence == 6 ? 2 : 1, sequence == 1);
            relay.from(actor.address, fragments[0], t0 + sequence * 100ms);
        }
        const clock::time_point frame_6_at = t0 + 600ms;
        if (c.frame_6_whole)
            relay.from(actor.address, frame_of(7, 6, 2, false)[1], frame_6_at + 60ms);
        if (c.frame_7_at_ms)
            relay.from(actor.address, frame_of(7, 7, 1, false)[0],
                       frame_6_at + std::chrono::milliseconds(*c.frame_7_at_ms));
        relay.table.poll(frame_6_at + std::chrono::milliseconds(c.polled_at_ms));
        EXPECT_EQ(actor.take(), c.asked);
    }
}

}  // namespace
}  // namespace livecam::relay
