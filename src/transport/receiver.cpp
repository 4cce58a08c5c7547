#include "transport/receiver.h"

#include <algorithm>
#include <boost/asio/buffer.hpp>

#include "transport/datagram_header.h"
#include "transport/resolve_peer.h"

namespace livecam {
namespace {

using boost::asio::ip::udp;
using namespace std::chrono_literals;

constexpr auto announce_interval = 10s;
constexpr int requests_at_start = 4;

void bump(std::atomic<std::uint64_t>& counter) {
    counter.fetch_add(1, std::memory_order_relaxed);
}

std::uint64_t read(const std::atomic<std::uint64_t>& counter) {
    return counter.load(std::memory_order_relaxed);
}

std::array<unsigned char, header_size> control_message(message_kind kind, std::int32_t actor_id,
                                                       std::int32_t viewer_id) {
    std::array<unsigned char, header_size> bytes;
    encode_header(control_header(kind, actor_id, viewer_id), bytes);
    return bytes;
}

}  // namespace

receiver::receiver(int viewer_id)
    : receiver(viewer_id, [this](std::chrono::milliseconds duration) {
          return wait_unless_stopping(duration);
      }) {}

receiver::receiver(int viewer_id, announce_wait wait)
    : viewer_id_(viewer_id),
      wait_(std::move(wait)),
      socket_(context_, udp::endpoint(udp::v4(), 0)) {}

receiver::~receiver() {
    stop();
    frame_callback_ = nullptr;
}

void receiver::set_frame_callback(frame_callback_type callback) {
    frame_callback_ = std::move(callback);
}

void receiver::set_actor_id(int actor_id) {
    actor_id_.store(actor_id, std::memory_order_relaxed);
}

void receiver::reset_destination(const char* host) {
    peer_.store(resolve_peer(context_, host, address_filter::none));
}

void receiver::start() {
    std::lock_guard lock(control_lock_);
    if (running_) return;
    {
        std::lock_guard announce(announce_lock_);
        stopping_ = false;
    }
    view_actor_id_ = actor_id_.load(std::memory_order_relaxed);
    context_.restart();
    if (!receive_pending_) receive_next();
    event_loop_ = std::thread([this] { context_.run(); });
    try {
        announcer_ = std::thread([this] { announce(); });
    } catch (...) {
        context_.stop();
        event_loop_.join();
        throw;
    }
    running_ = true;
}

void receiver::stop() {
    std::lock_guard lock(control_lock_);
    if (!running_) return;
    context_.stop();
    {
        std::lock_guard announce(announce_lock_);
        stopping_ = true;
    }
    announce_wake_.notify_all();
    event_loop_.join();
    announcer_.join();
    running_ = false;
}

receiver_counters receiver::counters() const {
    return {read(datagrams_taken_),     read(dropped_foreign_source_), read(dropped_not_video_),
            read(dropped_wrong_actor_), read(dropped_malformed_),      read(dropped_too_long_),
            read(dropped_duplicate_),   read(receive_errors_),         read(view_requests_sent_),
            read(notices_sent_),        read(challenges_answered_),    frames_.counters()};
}

std::uint16_t receiver::local_port() const {
    return socket_.local_endpoint().port();
}

void receiver::receive_next() {
    receive_pending_ = true;
    socket_.async_receive_from(boost::asio::buffer(receive_buffer_), receive_source_,
                               [this](const boost::system::error_code& error, std::size_t length) {
                                   receive_pending_ = false;
                                   if (error == boost::asio::error::operation_aborted)
                                       return;  // socket closing
                                   if (error) {
                                       bump(receive_errors_);
                                   } else {
                                       try {
                                           handle_datagram(length);
                                       } catch (...) {
                                           // A failure in the frame callback ends this datagram,
                                           // not reception.
                                       }
                                   }
                                   receive_next();
                               });
}

void receiver::handle_datagram(std::size_t length) {
    const udp::endpoint peer = peer_.load();
    if (peer.port() == 0 || receive_source_.address() != peer.address()) {
        bump(dropped_foreign_source_);
        return;
    }
    const std::span<const unsigned char> datagram(receive_buffer_.data(), length);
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
    if (!notice_sent_) {
        const auto notice = control_message(message_kind::reception_notice,
                                            actor_id_.load(std::memory_order_relaxed), viewer_id_);
        send_control(notice, receive_source_);
        send_control(notice, receive_source_);
        notices_sent_.fetch_add(2, std::memory_order_relaxed);
        notice_sent_ = true;
    }
    switch (frames_.store(*header, datagram.subspan(header_size))) {
        case store_result::stored:
            bump(datagrams_taken_);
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
    const auto frame = frames_.take_completed();
    if (frame && !frame->empty() && frame_callback_)
        frame_callback_(frame->data(), static_cast<int>(frame->size()));
}

// A view challenge for the running view's actor, from the peer's address (checked by the
// caller), goes back at once as a challenge answer: the same bytes with the answer's kind, to
// the address and port it came from. It is no larger than the challenge, so the answer can
// never amplify a forged one.
bool receiver::answer_challenge(std::span<const unsigned char> datagram) {
    if (datagram.size() != challenge_size ||
        datagram[0] != static_cast<unsigned char>(message_kind::view_challenge))
        return false;
    if (requested_actor_id(*decode_header(datagram)) != view_actor_id_) return false;
    std::array<unsigned char, challenge_size> answer;
    std::copy(datagram.begin(), datagram.end(), answer.begin());
    answer[0] = static_cast<unsigned char>(message_kind::challenge_answer);
    bump(challenges_answered_);  // before the send, so that whoever sees the answer sees it
    send_control(answer, receive_source_);
    return true;
}

void receiver::send_control(std::span<const unsigned char> message, const udp::endpoint& to) {
    boost::system::error_code ignored;
    socket_.send_to(boost::asio::buffer(message.data(), message.size()), to, 0, ignored);
}

void receiver::announce() {
    const auto request = control_message(message_kind::view_request, view_actor_id_, viewer_id_);
    auto send_request = [&] {
        const udp::endpoint peer = peer_.load();
        if (peer.port() == 0) return;  // no peer yet
        send_control(request, peer);
        bump(view_requests_sent_);
    };
    for (int i = 0; i < requests_at_start; ++i) send_request();
    while (wait_(announce_interval)) send_request();
}

bool receiver::wait_unless_stopping(std::chrono::milliseconds duration) {
    std::unique_lock lock(announce_lock_);
    return !announce_wake_.wait_for(lock, duration, [&] { return stopping_; });
}

}  // namespace livecam
