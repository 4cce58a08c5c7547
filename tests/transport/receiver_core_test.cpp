#include "transport/receiver_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "test_frames.h"

namespace livecam {
namespace {

using test::cut_frame;
using test::make_frame;
using clock = receiver_core::clock;
using namespace std::chrono_literals;

constexpr int viewer_id = 5;
constexpr int actor_id = 9;
constexpr std::uint32_t relay_address = 0x7F100001;  // 127.16.0.1

using datagram = std::vector<unsigned char>;

// A frame of `count` fragments, a key frame or not.
std::vector<datagram> frame_of(int sequence, int count, bool key = false) {
    return cut_frame(make_frame(sequence, count * 988 - 300, key), sequence, actor_id);
}

struct sent_message {
    clock::duration at;  // since the rig's start
    datagram bytes;
};

// A core driven with explicit time; records the frames it hands on and what it sends.
struct core_rig {
    receiver_core core{viewer_id};
    const clock::time_point start = clock::time_point{} + 1h;
    clock::time_point now = start;
    std::vector<datagram> frames;
    std::vector<clock::duration> frame_times;  // when each frame was handed on
    std::vector<sent_message> sent;

    core_rig() { core.set_view_actor(actor_id); }

    void feed(const datagram& bytes) {
        core.handle(bytes, relay_address, relay_address, now);
        collect();
    }
    void feed_all(const std::vector<datagram>& datagrams) {
        for (const datagram& bytes : datagrams) feed(bytes);
    }
    // Lets time pass up to `end`, polling the core at each of its deadlines.
    void run_until(clock::time_point end) {
        for (int round = 0; round < 1000; ++round) {
            const auto deadline = core.next_deadline();
            if (!deadline || *deadline > end) break;
            now = std::max(now, *deadline);
            core.poll(now);
            collect();
        }
        now = std::max(now, end);
    }
    void collect() {
        for (;;) {
            for (const outgoing_message& message : core.outbox()) {
                const auto bytes = message.message();
                if (bytes[0] != static_cast<unsigned char>(message_kind::reception_notice)) {
                    EXPECT_EQ(message.to, outgoing_message::destination::peer);
                }
                sent.push_back({now - start, datagram(bytes.begin(), bytes.end())});
            }
            core.clear_outbox();
            const auto frame = core.take_frame(now);
            if (!frame) break;
            frames.emplace_back(frame->begin(), frame->end());
            frame_times.push_back(now - start);
        }
    }

    std::vector<repair_request> repairs() const {
        std::vector<repair_request> requests;
        for (const sent_message& message : sent)
            if (const auto request = decode_repair_request(message.bytes))
                requests.push_back(*request);
        return requests;
    }
    std::vector<clock::duration> times_of(message_kind kind) const {
        std::vector<clock::duration> times;
        for (const sent_message& message : sent)
            if (message.bytes[0] == static_cast<unsigned char>(kind)) times.push_back(message.at);
        return times;
    }
};

// A frame the actor sends: its sequence and how many fragments it has.
struct sent_frame {
    int sequence;
    int count;
};

struct asked {
    int sequence;
    int count;              // as the request carries it: 0 for a frame none of which came
    std::set<int> missing;  // empty: every bit
    bool operator<(const asked& other) const { return sequence < other.sequence; }
};

struct loss_case {
    const char* name;
    int shown_before;  // a key frame shown just before the frames
    std::vector<sent_frame> frames;
    std::vector<std::pair<int, int>> lost;  // sequence, fragment index
    std::vector<asked> requests;
};

void PrintTo(const loss_case& c, std::ostream* out) {
    *out << c.name;
}

class ReceiverRepair : public testing::TestWithParam<loss_case> {};

// Fragments arrive 2 ms apart but for the lost ones; the repair requests must name exactly
// what was lost, and once the relay answers them every frame is shown, in order.
TEST_P(ReceiverRepair, AsksForExactlyWhatIsLostAndShowsEveryFrame) {
    const loss_case& loss = GetParam();
    core_rig rig;
    rig.feed_all(cut_frame(make_frame(loss.shown_before, 3000, true), loss.shown_before, actor_id));
    ASSERT_EQ(rig.frames.size(), 1u);

    std::vector<datagram> withheld;
    for (const sent_frame& frame : loss.frames) {
        const auto datagrams = frame_of(frame.sequence, frame.count);
        for (int index = 0; index < frame.count; ++index) {
            const datagram& bytes = datagrams[static_cast<std::size_t>(index)];
            if (std::find(loss.lost.begin(), loss.lost.end(), std::pair(frame.sequence, index)) !=
                loss.lost.end()) {
                withheld.push_back(bytes);
            } else {
                rig.feed(bytes);
            }
            rig.now += 2ms;
        }
    }
    // The wait after a frame's latest fragment: for 3 fragments, the sender's 30 ms pause
    // between two and 10 ms; no request is repeated yet.
    rig.run_until(rig.now + 40ms);

    std::vector<asked> requests;
    for (const repair_request& request : rig.repairs()) {
        EXPECT_EQ(request.actor_id, actor_id);
        asked got{request.sequence, request.fragment_count, {}};
        if (!request.missing.all())
            for (int index = 0; index < max_fragment_count; ++index)
                if (request.missing[static_cast<std::size_t>(index)]) got.missing.insert(index);
        requests.push_back(got);
    }
    const auto by_age = [&](const asked& a, const asked& b) {
        return sequence_distance(a.sequence, b.sequence) > 0;
    };
    std::sort(requests.begin(), requests.end(), by_age);
    ASSERT_EQ(requests.size(), loss.requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].sequence, loss.requests[i].sequence) << i;
        EXPECT_EQ(requests[i].count, loss.requests[i].count) << i;
        EXPECT_EQ(requests[i].missing, loss.requests[i].missing) << i;
    }

    rig.feed_all(withheld);  // the relay's answer
    rig.run_until(rig.now + 1s);
    ASSERT_EQ(rig.frames.size(), loss.frames.size() + 1);
    for (std::size_t i = 0; i < loss.frames.size(); ++i)
        EXPECT_EQ(rig.frames[i + 1],
                  make_frame(loss.frames[i].sequence, loss.frames[i].count * 988 - 300, false));
    const receiver_counters counters = rig.core.counters();
    EXPECT_EQ(counters.repair_requests_sent, loss.requests.size());
    EXPECT_EQ(counters.fragments_repaired, loss.lost.size());
    EXPECT_EQ(counters.resync_requests_sent, 0u);
    EXPECT_EQ(counters.frames.frames_given_up, 0u);
    EXPECT_EQ(counters.frames.frames_rejected, 0u);
    EXPECT_FALSE(rig.core.next_deadline());
}

INSTANTIATE_TEST_SUITE_P(
    Losses, ReceiverRepair,
    testing::Values(
        loss_case{"a middle fragment", 1, {{2, 3}, {3, 2}}, {{2, 1}}, {{2, 3, {1}}}},
        loss_case{"the last fragment, nothing after", 1, {{2, 3}}, {{2, 2}}, {{2, 3, {2}}}},
        loss_case{"the last fragment, a frame after", 1, {{2, 3}, {3, 2}}, {{2, 2}}, {{2, 3, {2}}}},
        loss_case{"the first fragments", 1, {{2, 4}, {3, 2}}, {{2, 0}, {2, 1}}, {{2, 4, {0, 1}}}},
        loss_case{"a whole frame", 1, {{2, 2}, {3, 2}, {4, 2}}, {{3, 0}, {3, 1}}, {{3, 0, {}}}},
        loss_case{"a burst across three frames",
                  1,
                  {{2, 3}, {3, 3}, {4, 3}, {5, 1}},
                  {{2, 2}, {3, 0}, {3, 1}, {3, 2}, {4, 0}},
                  {{2, 3, {2}}, {3, 0, {}}, {4, 3, {0}}}},
        loss_case{"across the wrap",
                  65534,
                  {{65535, 3}, {0, 2}, {1, 2}},
                  {{65535, 1}, {0, 0}, {0, 1}},
                  {{65535, 3, {1}}, {0, 0, {}}}}),
    [](const auto& param_info) {
        std::string name = param_info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

// Nothing answers: the requests back off, the frame is given up, the frame after it is not
// shown, and resync requests ask for a key frame, backing off too, until one comes.
TEST(ReceiverRepairSchedule, BacksOffGivesUpAndAsksForAKeyFrame) {
    core_rig rig;
    rig.feed_all(frame_of(1, 2, true));
    const auto lost = frame_of(2, 3);
    rig.feed(lost[0]);
    rig.feed(lost[2]);  // the gap shows at once: asked at 0 ms
    rig.feed_all(frame_of(3, 2));
    rig.run_until(rig.start + 3s);
    using ms = std::chrono::milliseconds;
    const std::vector<clock::duration> repairs{ms(0), ms(60), ms(180), ms(420)};
    EXPECT_EQ(rig.times_of(message_kind::repair_request), repairs);
    const std::vector<clock::duration> resyncs{ms(660), ms(1160), ms(2160)};
    EXPECT_EQ(rig.times_of(message_kind::resync_request), resyncs);
    EXPECT_EQ(rig.frames.size(), 1u);
    EXPECT_EQ(rig.core.counters().frames.frames_given_up, 1u);
    EXPECT_EQ(rig.core.counters().frames.frames_rejected, 1u);  // frame 3 waited, then went

    rig.feed_all(frame_of(9, 2, true));
    rig.run_until(rig.start + 10s);
    EXPECT_EQ(rig.frames.size(), 2u);
    EXPECT_EQ(rig.times_of(message_kind::resync_request).size(), 3u);
    const datagram resync = rig.sent.back().bytes;
    const auto header = decode_header(resync);
    ASSERT_EQ(resync.size(), header_size);
    EXPECT_EQ(requested_actor_id(*header), actor_id);
    EXPECT_EQ(requesting_viewer_id(*header), viewer_id);
    EXPECT_EQ(rig.core.counters().resync_requests_sent, 3u);
}

// A resync replays from the latest key frame, which may be older than the last frame shown:
// what was shown is not shown again, and the replay repairs the rest.
TEST(ReceiverRepairSchedule, AReplayShowsNothingTwiceAndFillsWhatWasLost) {
    core_rig rig;
    rig.feed_all(frame_of(1, 2, true));
    rig.feed_all(frame_of(2, 2));
    const auto lost = frame_of(3, 2);
    rig.feed(lost[0]);
    rig.feed_all(frame_of(4, 2));
    rig.run_until(rig.start + 1s);  // frame 3 given up, frame 4 not shown
    ASSERT_EQ(rig.times_of(message_kind::resync_request).size(), 1u);
    ASSERT_EQ(rig.frames.size(), 2u);

    for (int sequence = 1; sequence <= 4; ++sequence)
        rig.feed_all(frame_of(sequence, 2, sequence == 1));
    ASSERT_EQ(rig.frames.size(), 4u);
    EXPECT_EQ(rig.frames[2], make_frame(3, 2 * 988 - 300, false));
    EXPECT_EQ(rig.frames[3], make_frame(4, 2 * 988 - 300, false));
    rig.run_until(rig.start + 5s);
    EXPECT_EQ(rig.times_of(message_kind::resync_request).size(), 1u);
}

// A key frame waits for an older frame under repair, which may still be shown before it, but
// not for one given up; a straggler of a frame already past asks for nothing and holds
// nothing back.
TEST(ReceiverRepairSchedule, AKeyFrameWaitsForARepairButNotForAFrameGivenUp) {
    core_rig rig;
    rig.feed_all(frame_of(1, 2, true));
    const auto repaired = frame_of(2, 3);
    rig.feed(repaired[0]);
    rig.feed_all(frame_of(3, 2, true));
    EXPECT_EQ(rig.frames.size(), 1u);
    rig.feed(repaired[1]);
    rig.feed(repaired[2]);
    rig.run_until(rig.now + 1s);
    ASSERT_EQ(rig.frames.size(), 3u);
    EXPECT_EQ(rig.frames[1], make_frame(2, 3 * 988 - 300, false));

    const auto lost = frame_of(4, 3);
    rig.feed(lost[0]);
    rig.feed_all(frame_of(5, 2));
    rig.run_until(rig.now + 1s);  // frame 4 given up, frame 5 not shown
    ASSERT_EQ(rig.frames.size(), 3u);
    ASSERT_EQ(rig.core.counters().resync_requests_sent, 1u);
    rig.feed_all(frame_of(6, 2, true));
    ASSERT_EQ(rig.frames.size(), 4u);
    EXPECT_EQ(rig.frames[3], make_frame(6, 2 * 988 - 300, true));
    const auto asked = rig.repairs().size();
    rig.feed(lost[1]);  // frame 4 is past
    rig.feed_all(frame_of(7, 2));
    rig.run_until(rig.now + 500ms);  // frames came 1 s apart: frame 8 is not overdue yet
    EXPECT_EQ(rig.frames.size(), 5u);
    EXPECT_EQ(rig.repairs().size(), asked);
    EXPECT_EQ(rig.core.counters().frames.frames_given_up, 1u);
}

// Frames that complete together, behind a repaired one, are handed on half the stream's frame
// period apart, so that each is on screen for a while; once caught up, frames go on as they
// come.
TEST(ReceiverRepairSchedule, FramesCompletedTogetherAreHandedOnHalfAPeriodApart) {
    core_rig rig;
    const auto late = frame_of(4, 2);
    for (int sequence = 1; sequence <= 8; ++sequence) {
        const auto fragments = frame_of(sequence, 2, sequence == 1);
        rig.feed(fragments[0]);
        if (sequence != 4) rig.feed(fragments[1]);
        rig.run_until(rig.start + sequence * 100ms);
    }
    rig.feed(late[1]);  // repaired at 800 ms
    rig.run_until(rig.start + 2s);
    for (int sequence = 9; sequence <= 12; ++sequence) {
        rig.feed_all(frame_of(sequence, 2));
        rig.run_until(rig.start + 2s + (sequence - 8) * 100ms);
    }
    using ms = std::chrono::milliseconds;
    const std::vector<clock::duration> handed_on{ms(0),    ms(100),  ms(200),  ms(800),
                                                 ms(850),  ms(900),  ms(950),  ms(1000),
                                                 ms(2000), ms(2100), ms(2200), ms(2300)};
    EXPECT_EQ(rig.frame_times, handed_on);
}

// Frames 1 to `last`, 100 ms apart from the rig's start + 100 ms: one fragment each but the
// last, whose second fragment comes 60 ms after its first.
void feed_at_pace(core_rig& rig, int last) {
    for (int sequence = 1; sequence <= last; ++sequence) {
        rig.run_until(rig.start + sequence * 100ms);
        const auto fragments = frame_of(sequence, sequence == last ? 2 : 1, sequence == 1);
        rig.feed(fragments[0]);
        if (sequence != last) continue;
        rig.run_until(rig.now + 60ms);
        rig.feed(fragments[1]);
    }
}

// Frames 1 to 6 begin 100 ms apart, so frame 7 is due 100 ms after frame 6 began and overdue
// 10 ms later (the least margin, as the pace is exact): only then is it asked for whole, long
// before frame 8 would show the gap; a frame that comes in time is not asked for.
TEST(ReceiverRepairSchedule, AsksForAFrameOverdueByTheStreamsPace) {
    using ms = std::chrono::milliseconds;
    struct overdue_case {
        const char* what;
        std::optional<int> frame_7_at_ms;  // after frame 6; never when nothing
        int until_ms;
        bool asked;
    };
    const overdue_case cases[] = {
        {"in time", 100, 200, false},
        {"late, within the margin", 109, 200, false},
        {"missing, not yet overdue", std::nullopt, 109, false},
        {"missing, overdue", std::nullopt, 110, true},
    };
    for (const overdue_case& c : cases) {
        SCOPED_TRACE(c.what);
        core_rig rig;
        feed_at_pace(rig, 6);
        const clock::time_point frame_6_at = rig.start + 600ms;
        if (c.frame_7_at_ms) {
            rig.run_until(frame_6_at + ms(*c.frame_7_at_ms));
            rig.feed_all(frame_of(7, 1));
        }
        rig.run_until(frame_6_at + ms(c.until_ms));
        const auto requests = rig.repairs();
        EXPECT_EQ(rig.frames.size(), c.frame_7_at_ms ? 7u : 6u);
        ASSERT_EQ(requests.size(), c.asked ? 1u : 0u);
        if (!c.asked) continue;
        EXPECT_EQ(requests[0].sequence, 7);
        EXPECT_EQ(requests[0].fragment_count, 0);
        EXPECT_TRUE(requests[0].missing.all());
        rig.now += 40ms;  // the answer
        rig.feed_all(frame_of(7, 1));
        rig.run_until(frame_6_at + 200ms);  // frame 8 is not overdue yet
        EXPECT_EQ(rig.frames.size(), 7u);
        EXPECT_EQ(rig.repairs().size(), 1u);
    }
}

// An actor that pauses sends nothing that a key frame could replace: the overdue frames are
// asked for, at most 8 of them, and given up without a resync; when the actor goes on, its
// frames show.
TEST(ReceiverRepairSchedule, AnActorThatPausesIsAskedForAFewFramesAndNoKeyFrame) {
    core_rig rig;
    feed_at_pace(rig, 6);
    rig.run_until(rig.now + 3s);
    std::set<int> asked;
    for (const repair_request& request : rig.repairs()) asked.insert(request.sequence);
    EXPECT_EQ(asked, (std::set<int>{7, 8, 9, 10, 11, 12, 13, 14}));
    EXPECT_EQ(rig.core.counters().resync_requests_sent, 0u);
    const auto requests = rig.repairs().size();

    rig.feed_all(frame_of(7, 1));
    rig.run_until(rig.now + 100ms);
    rig.feed_all(frame_of(8, 1));
    EXPECT_EQ(rig.frames.size(), 8u);
    EXPECT_EQ(rig.repairs().size(), requests);
}

// An actor that starts again numbers its frames from 1: its first key frame shows at once,
// however far the old stream had come.
TEST(ReceiverRepairSchedule, AnActorThatStartsAgainShowsFromItsFirstKeyFrame) {
    for (int old_last : {17, 40, 300}) {
        SCOPED_TRACE(old_last);
        core_rig rig;
        for (int sequence = 1; sequence <= old_last; ++sequence)
            rig.feed_all(frame_of(sequence, 1, sequence == 1));
        ASSERT_EQ(rig.frames.size(), static_cast<std::size_t>(old_last));
        rig.feed_all(frame_of(1, 2, true));
        rig.feed_all(frame_of(2, 2));
        ASSERT_EQ(rig.frames.size(), static_cast<std::size_t>(old_last) + 2);
        EXPECT_EQ(rig.frames.back(), make_frame(2, 2 * 988 - 300, false));
    }
}

}  // namespace
}  // namespace livecam
