#include "transport/receiver_core.h"

#include <algorithm>

#include "transport/counter.h"

namespace livecam {
namespace {

using namespace std::chrono_literals;

// How long after a frame's latest fragment its missing last fragments are asked for: the
// sender's pause between two of its fragments and 10 ms more, but at least 30 ms.
std::chrono::steady_clock::duration tail_wait(int fragment_count) {
    return std::max<std::chrono::steady_clock::duration>(
        30ms, std::chrono::milliseconds(pacing_delay_ms(fragment_count)) + 10ms);
}
// How far behind the last frame shown a fragment counts as late rather than as the start of a
// new stream: repairs come within a give-up time (7 frames) and a resync replays from the
// latest key frame (at most a key-frame interval, 10 frames, back), while an actor that starts
// again numbers its frames from 1 and must not wait for the old numbers to pass.
constexpr int late_window = 16;
// More whole frames missing than this are left to a resync.
constexpr int max_missing_frames = 8;
// The longest play-out spacing between frames handed on together.
constexpr std::chrono::steady_clock::duration longest_release_spacing = 50ms;
constexpr std::chrono::steady_clock::duration first_resync_back_off = 500ms;
constexpr std::chrono::steady_clock::duration last_resync_back_off = 4s;

std::size_t highest_index(const std::bitset<max_fragment_count>& received) {
    std::size_t highest = 0;
    for (std::size_t index = 0; index < received.size(); ++index)
        if (received[index]) highest = index;
    return highest;
}

}  // namespace

receiver_core::receiver_core(std::int32_t viewer_id) : viewer_id_(viewer_id) {}

void receiver_core::set_view_actor(std::int32_t actor_id) {
    if (actor_id == view_actor_id_) return;
    view_actor_id_ = actor_id;
    // Another actor's sequence numbers tell nothing of this one's.
    shown_this_actor_ = false;
    cadence_.reset();
    awaiting_key_ = false;
    last_release_.reset();
}

void receiver_core::handle(std::span<const unsigned char> datagram, std::uint32_t source_address,
                           std::optional<std::uint32_t> peer_address, clock::time_point now) {
    if (!peer_address || source_address != *peer_address) {
        bump(dropped_foreign_source_);
        return;
    }
    if (!datagram.empty() &&
        datagram[0] != static_cast<unsigned char>(message_kind::video_fragment)) {
        if (!answer_challenge(datagram)) bump(dropped_not_video_);
        return;
    }
    const auto header = decode_header(datagram);
    if (!header) {
        bump(dropped_malformed_);
        return;
    }
    if (header->actor_id != view_actor_id_) {
        bump(dropped_wrong_actor_);
        return;
    }
    if (!notice_sent_) send_notice();
    if (is_late(header->sequence)) {  // a replay or repair of what is settled already
        bump(dropped_duplicate_);
        return;
    }
    switch (frames_.store(*header, datagram.subspan(header_size))) {
        case store_result::stored:
            bump(datagrams_taken_);
            if (repairs_.asked_for(header->sequence, header->fragment_index))
                bump(fragments_repaired_);
            break;
        case store_result::malformed:
            bump(dropped_malformed_);
            return;
        case store_result::too_long:
            bump(dropped_too_long_);
            return;
        case store_result::duplicate:
            bump(dropped_duplicate_);
            return;
    }
    note_missing(header->sequence, header->fragment_index, now);
    run_schedule(now);
}

void receiver_core::poll(clock::time_point now) {
    run_schedule(now);
}

std::optional<receiver_core::clock::time_point> receiver_core::next_deadline() const {
    std::optional<clock::time_point> earliest = repairs_.next_deadline();
    auto consider = [&](clock::time_point due) {
        if (!earliest || due < *earliest) earliest = due;
    };
    if (const auto overdue = cadence_.next_deadline()) consider(*overdue);
    if (awaiting_key_) consider(next_resync_);
    if (release_due_) consider(*release_due_);
    return earliest;
}

std::optional<std::span<unsigned char>> receiver_core::take_frame(clock::time_point now) {
    release_due_.reset();
    for (;;) {
        int complete = 0;
        const int pending = frames_.pending_count();
        while (complete < pending && !frames_.pending(complete).complete) ++complete;
        if (complete == pending || must_wait(complete)) return std::nullopt;
        if (last_release_ && now < *last_release_ + release_spacing()) {
            release_due_ = *last_release_ + release_spacing();
            return std::nullopt;
        }
        const bool delivered_before = last_shown().has_value();
        const auto frame = frames_.take_completed();
        forget_settled();
        if (frame) {
            shown_this_actor_ = true;
            awaiting_key_ = false;
            last_release_ = now;
            return frame;
        }
        if (delivered_before) stream_broken(now);
    }
}

receiver_counters receiver_core::counters() const {
    return {read(datagrams_taken_),
            read(dropped_foreign_source_),
            read(dropped_not_video_),
            read(dropped_wrong_actor_),
            read(dropped_malformed_),
            read(dropped_too_long_),
            read(dropped_duplicate_),
            0,
            0,
            read(notices_sent_),
            read(challenges_answered_),
            read(repair_requests_sent_),
            read(resync_requests_sent_),
            read(fragments_repaired_),
            frames_.counters()};
}

// After a fragment of frame `sequence`: the frames it shows to be missing fragments are due
// for a request at once, itself a short while later unless a gap already shows.
void receiver_core::note_missing(std::int32_t sequence, int fragment_index, clock::time_point now) {
    if (is_past(sequence)) return;
    const auto newest = cadence_.newest();
    if (newest && sequence_distance(*newest, sequence) > 1 && !awaiting_key_) {
        // Whole frames missing in between get slots of their own, unless so many are missing
        // that only a key frame can help, or only a key frame can help anyway.
        const int missing = sequence_distance(*newest, sequence) - 1;
        if (missing <= max_missing_frames)
            for (int step = 1; step <= missing; ++step) {
                const std::int32_t lost = sequence_after(*newest, step);
                if (!is_past(lost) && frames_.expect(lost)) repairs_.note(lost, now);
            }
    }
    cadence_.fragment_arrived(sequence, fragment_index, now);
    if (sequence == cadence_.newest()) newest_fragment_at_ = now;

    for (int position = 0; position < frames_.pending_count(); ++position) {
        const pending_frame frame = frames_.pending(position);
        if (frame.complete || is_past(frame.sequence)) continue;
        const int order = sequence_distance(frame.sequence, sequence);
        if (order > 0) {
            repairs_.note(frame.sequence, now);  // older: its missing fragments are lost
        } else if (order == 0) {
            const bool gap_shows = frame.received.count() <= highest_index(frame.received);
            repairs_.note(sequence, gap_shows ? now : now + tail_wait(frame.fragment_count));
        }
    }
}

// A frame overdue by the cadence, none of whose fragments has come, is missing whole.
void receiver_core::note_overdue(std::int32_t sequence, clock::time_point now) {
    if (!awaiting_key_ && !is_past(sequence) && frames_.expect(sequence))
        repairs_.note(sequence, now);
}

// Whether the frame, or a later one, began: only then is a frame of which nothing came lost.
bool receiver_core::known_sent(std::int32_t sequence) const {
    const auto newest = cadence_.newest();
    return newest && sequence_distance(sequence, *newest) >= 0;
}

receiver_core::clock::duration receiver_core::release_spacing() const {
    return std::min(cadence_.period() / 2, longest_release_spacing);
}

std::optional<std::int32_t> receiver_core::last_shown() const {
    if (!shown_this_actor_) return std::nullopt;
    return frames_.last_delivered();
}

// Whether a frame lies a little behind the last one shown, or is that one: shown or given up
// already. A frame far behind belongs to a stream that started again.
bool receiver_core::is_late(std::int32_t sequence) const {
    const auto last = last_shown();
    if (!last) return false;
    const int distance = sequence_distance(*last, sequence);
    return distance <= 0 && distance > -late_window;
}

// Whether a frame is no newer than the last one shown, so nothing waits for it.
bool receiver_core::is_past(std::int32_t sequence) const {
    const auto last = last_shown();
    return last && sequence_distance(*last, sequence) <= 0;
}

void receiver_core::run_schedule(clock::time_point now) {
    forget_settled();
    while (const auto overdue = cadence_.take_overdue(now)) note_overdue(*overdue, now);
    while (const auto due = repairs_.take_due(now)) {
        if (due->what == repair_schedule::step::ask) {
            ask_repair(due->sequence, now);
        } else if (frames_.give_up(due->sequence) && last_shown() && !key_frame_waiting() &&
                   known_sent(due->sequence)) {
            stream_broken(now);
        }
    }
    if (awaiting_key_ && now >= next_resync_) send_resync(now);
}

// Stops the schedule of frames that completed or went.
void receiver_core::forget_settled() {
    repairs_.retain([&](std::int32_t sequence) {
        for (int position = 0; position < frames_.pending_count(); ++position) {
            const pending_frame frame = frames_.pending(position);
            if (frame.sequence == sequence) return !frame.complete;
        }
        return false;
    });
}

// Names every fragment the frame lacks, all of them when none has come; but while the newest
// frame's fragments are still coming, only those a later fragment has shown to be missing.
void receiver_core::ask_repair(std::int32_t sequence, clock::time_point now) {
    repair_request request;
    request.actor_id = view_actor_id_;
    request.sequence = sequence;
    for (int position = 0; position < frames_.pending_count(); ++position) {
        const pending_frame frame = frames_.pending(position);
        if (frame.sequence != sequence) continue;
        request.fragment_count = static_cast<std::uint8_t>(frame.fragment_count);
        if (frame.fragment_count == 0) {
            request.missing.set();
            break;
        }
        const bool still_coming = sequence == cadence_.newest() &&
                                  now - newest_fragment_at_ < tail_wait(frame.fragment_count);
        const int named =
            still_coming ? static_cast<int>(highest_index(frame.received)) : frame.fragment_count;
        for (int index = 0; index < named; ++index)
            request.missing[static_cast<std::size_t>(index)] =
                !frame.received[static_cast<std::size_t>(index)];
    }
    if (request.missing.none()) return;
    repairs_.record_request(sequence, request.missing);
    std::array<unsigned char, repair_request_size> bytes;
    encode_repair_request(request, bytes);
    post(outgoing_message::destination::peer, bytes);
    bump(repair_requests_sent_);
}

// A complete frame waits while an older frame that may still be shown before it is being
// repaired. A key frame goes at once when nothing older can be shown: before the first frame
// and while the stream waits for a key frame.
bool receiver_core::must_wait(int complete_position) const {
    if (frames_.pending(complete_position).key && (awaiting_key_ || !last_shown())) return false;
    for (int older = 0; older < complete_position; ++older) {
        const std::int32_t sequence = frames_.pending(older).sequence;
        if (!is_past(sequence) && repairs_.noted(sequence)) return true;
    }
    return false;
}

bool receiver_core::key_frame_waiting() const {
    for (int position = 0; position < frames_.pending_count(); ++position)
        if (frames_.pending(position).complete && frames_.pending(position).key) return true;
    return false;
}

void receiver_core::stream_broken(clock::time_point now) {
    if (awaiting_key_) return;
    awaiting_key_ = true;
    resync_back_off_ = first_resync_back_off;
    next_resync_ = last_resync_ ? std::max(now, *last_resync_ + first_resync_back_off) : now;
    if (now >= next_resync_) send_resync(now);
}

void receiver_core::send_resync(clock::time_point now) {
    std::array<unsigned char, header_size> request;
    encode_header(control_header(message_kind::resync_request, view_actor_id_, viewer_id_),
                  request);
    post(outgoing_message::destination::peer, request);
    bump(resync_requests_sent_);
    last_resync_ = now;
    next_resync_ = now + resync_back_off_;
    resync_back_off_ = std::min(resync_back_off_ * 2, last_resync_back_off);
}

// A view challenge for the running view's actor goes back at once as a challenge answer: the
// same bytes with the answer's kind, to the address and port it came from. It is no larger
// than the challenge, so the answer can never amplify a forged one.
bool receiver_core::answer_challenge(std::span<const unsigned char> datagram) {
    if (datagram.size() != challenge_size ||
        datagram[0] != static_cast<unsigned char>(message_kind::view_challenge))
        return false;
    if (requested_actor_id(*decode_header(datagram)) != view_actor_id_) return false;
    std::array<unsigned char, challenge_size> answer;
    std::copy(datagram.begin(), datagram.end(), answer.begin());
    answer[0] = static_cast<unsigned char>(message_kind::challenge_answer);
    bump(challenges_answered_);  // before the send, so that whoever sees the answer sees it
    post(outgoing_message::destination::source, answer);
    return true;
}

// Twice, to the source of the first fragment: the relay learns that video arrives.
void receiver_core::send_notice() {
    std::array<unsigned char, header_size> notice;
    encode_header(control_header(message_kind::reception_notice, view_actor_id_, viewer_id_),
                  notice);
    post(outgoing_message::destination::source, notice);
    post(outgoing_message::destination::source, notice);
    bump(notices_sent_, 2);
    notice_sent_ = true;
}

void receiver_core::post(outgoing_message::destination to, std::span<const unsigned char> message) {
    if (outbox_used_ == outbox_.size() || message.size() > repair_request_size) return;
    outgoing_message& slot = outbox_[outbox_used_++];
    slot.to = to;
    slot.length = message.size();
    std::copy(message.begin(), message.end(), slot.bytes.begin());
}

}  // namespace livecam
