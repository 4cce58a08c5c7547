#include "transport/receiver.h"

#include <boost/asio/buffer.hpp>
#include <optional>

#include "transport/counter.h"
#include "transport/datagram_header.h"
#include "transport/resolve_peer.h"

namespace livecam {
namespace {

using boost::asio::ip::udp;
using namespace std::chrono_literals;

constexpr auto announce_interval = 10s;
constexpr int requests_at_start = 4;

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
      socket_(context_, udp::endpoint(udp::v4(), 0)),
      core_(viewer_id),
      timer_(context_) {}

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
    mutex_lock lock(control_lock_);
    if (running_) return;
    {
        mutex_lock announce(announce_lock_);
        stopping_ = false;
    }
    view_actor_id_ = actor_id_.load(std::memory_order_relaxed);
    core_.set_view_actor(view_actor_id_);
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
    mutex_lock lock(control_lock_);
    if (!running_) return;
    context_.stop();
    {
        mutex_lock announce(announce_lock_);
        stopping_ = true;
    }
    announce_wake_.notify_all();
    event_loop_.join();
    announcer_.join();
    running_ = false;
}

receiver_counters receiver::counters() const {
    receiver_counters counters = core_.counters();
    counters.receive_errors = read(receive_errors_);
    counters.view_requests_sent = read(view_requests_sent_);
    return counters;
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
                                       arm_timer();
                                   }
                                   receive_next();
                               });
}

void receiver::handle_datagram(std::size_t length) {
    const udp::endpoint peer = peer_.load();
    std::optional<std::uint32_t> peer_address;
    if (atomic_endpoint::is_set(peer)) peer_address = peer.address().to_v4().to_uint();
    const auto now = std::chrono::steady_clock::now();
    core_.handle({receive_buffer_.data(), length}, receive_source_.address().to_v4().to_uint(),
                 peer_address, now);
    send_and_deliver(now);
}

// Datagrams that came while this thread was busy (decoding, say) are taken first: a frame
// that waits in the socket is not overdue. The pending receive reads only when this thread
// returns to the io_context, so the buffer is free meanwhile.
void receiver::handle_deadline() {
    boost::system::error_code error;
    while (socket_.available(error) > 0 && !error) {
        const std::size_t length =
            socket_.receive_from(boost::asio::buffer(receive_buffer_), receive_source_, 0, error);
        if (error) break;
        handle_datagram(length);
    }
    const auto now = std::chrono::steady_clock::now();
    core_.poll(now);
    send_and_deliver(now);
}

// The sends come first, so that repair requests do not wait for decoding; taking frames may
// owe a resync request, sent after them.
void receiver::send_and_deliver(std::chrono::steady_clock::time_point now) {
    send_outbox();
    while (const auto frame = core_.take_frame(now)) {
        if (!frame->empty() && frame_callback_)
            frame_callback_(frame->data(), static_cast<int>(frame->size()));
        send_outbox();
    }
    send_outbox();
}

void receiver::send_outbox() {
    for (const outgoing_message& message : core_.outbox()) {
        if (message.to == outgoing_message::destination::source) {
            send_control(message.message(), receive_source_);
        } else {
            const udp::endpoint peer = peer_.load();
            if (atomic_endpoint::is_set(peer)) send_control(message.message(), peer);
        }
    }
    core_.clear_outbox();
}

// At most one wait is pending, for the core's deadline: when the deadline moves, the wait is
// set anew and the one it replaces completes as aborted. A wait kept for a deadline that moved
// later would wake this thread for nothing once a frame, as each frame on time moves the
// overdue deadline of the next.
void receiver::arm_timer() {
    const auto deadline = core_.next_deadline();
    if (!deadline || armed_deadline_ == deadline) return;
    armed_deadline_ = deadline;
    timer_.expires_at(*deadline);
    timer_.async_wait(with_memory(timer_memory_, [this](const boost::system::error_code& error) {
        if (error == boost::asio::error::operation_aborted) return;
        armed_deadline_.reset();
        try {
            handle_deadline();
        } catch (...) {
            // A failure in the frame callback ends this round, not repair.
        }
        arm_timer();
    }));
}

void receiver::send_control(std::span<const unsigned char> message, const udp::endpoint& to) {
    boost::system::error_code ignored;
    socket_.send_to(boost::asio::buffer(message.data(), message.size()), to, 0, ignored);
}

void receiver::announce() {
    const auto request = control_message(message_kind::view_request, view_actor_id_, viewer_id_);
    auto send_request = [&] {
        const udp::endpoint peer = peer_.load();
        if (!atomic_endpoint::is_set(peer)) return;
        send_control(request, peer);
        bump(view_requests_sent_);
    };
    for (int i = 0; i < requests_at_start; ++i) send_request();
    while (wait_(announce_interval)) send_request();
}

bool receiver::wait_unless_stopping(std::chrono::milliseconds duration) {
    mutex_lock lock(announce_lock_);
    return !announce_wake_.wait_for(lock, duration,
                                    [&]() LIVECAM_REQUIRES(announce_lock_) { return stopping_; });
}

}  // namespace livecam
