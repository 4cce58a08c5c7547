#include "transport/receiver_core.h"

#include <algorithm>

namespace livecam {
namespace {

void bump(std::atomic<std::uint64_t>& counter, std::uint64_t by = 1) {
    counter.store(counter.load(std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

std::uint64_t read(const std::atomic<std::uint64_t>& counter) {
    return counter.load(std::memory_order_relaxed);
}

}  // namespace

receiver_core::receiver_core(std::int32_t viewer_id) : viewer_id_(viewer_id) {}

void receiver_core::set_view_actor(std::int32_t actor_id) {
    view_actor_id_ = actor_id;
}

void receiver_core::handle(std::span<const unsigned char> datagram, std::uint32_t source_address,
                           std::optional<std::uint32_t> peer_address, clock::time_point) {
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
    switch (frames_.store(*header, datagram.subspan(header_size))) {
        case store_result::stored:
            bump(datagrams_taken_);
            break;
        case store_result::malformed:
            bump(dropped_malformed_);
            break;
        case store_result::too_long:
            bump(dropped_too_long_);
            break;
        case store_result::duplicate:
            bump(dropped_duplicate_);
            break;
    }
}

std::optional<std::span<unsigned char>> receiver_core::take_frame() {
    return frames_.take_completed();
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
            frames_.counters()};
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
