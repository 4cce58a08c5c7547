#include "transport/sender.h"

#include <boost/asio/buffer.hpp>
#include <boost/system/system_error.hpp>

#include "transport/datagram_header.h"
#include "transport/resolve_peer.h"

namespace livecam {
namespace {

using boost::asio::ip::udp;

void real_sleep(std::chrono::milliseconds duration) {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

}  // namespace

sender::sender(int actor_id) : sender(actor_id, real_sleep) {}

sender::sender(int actor_id, pause_function pause)
    : actor_id_(actor_id),
      pause_(std::move(pause)),
      socket_(context_, udp::endpoint(udp::v4(), 0)) {
    receive_and_ignore();
    event_loop_ = std::thread([this] { context_.run(); });
}

sender::~sender() {
    context_.stop();
    event_loop_.join();
}

void sender::receive_and_ignore() {
    socket_.async_receive_from(boost::asio::buffer(receive_buffer_), receive_source_,
                               [this](const boost::system::error_code& error, std::size_t) {
                                   // Winsock reports a datagram longer than the buffer
                                   // as an error; it reached the socket all the same.
                                   if (!error || error == boost::asio::error::message_size)
                                       datagrams_ignored_.fetch_add(1, std::memory_order_relaxed);
                                   if (error != boost::asio::error::operation_aborted)
                                       receive_and_ignore();
                               });
}

void sender::send_frame(const unsigned char* data, int length) {
    ++sequence_counter_;
    frames_.fetch_add(1, std::memory_order_relaxed);
    if (length <= 0) return;
    if (length > max_frame_length) {
        send_failures_.fetch_add(1, std::memory_order_relaxed);
        throw boost::system::system_error(boost::asio::error::message_size,
                                          "frame too long for 255 fragments");
    }
    const int payload = static_cast<int>(fragment_payload_size);
    const int full = length / payload;
    const int count = fragment_count_for(length);
    const std::chrono::milliseconds delay(pacing_delay_ms(count));

    datagram_header header{static_cast<std::uint8_t>(message_kind::video_fragment), 0,
                           static_cast<std::uint8_t>(count), sequence_counter_, actor_id_};
    std::array<unsigned char, header_size> header_bytes;
    for (int index = 0; index < count; ++index) {
        const int offset = index * payload;
        const int size = index < full ? payload : length - offset;
        header.fragment_index = static_cast<std::uint8_t>(index);
        encode_header(header, header_bytes);
        const std::array<boost::asio::const_buffer, 2> datagram{
            boost::asio::buffer(header_bytes), boost::asio::buffer(data + offset, size)};
        const udp::endpoint destination = destination_.load();
        boost::system::error_code error;
        if (destination.port() == 0)  // no destination set yet
            error = boost::asio::error::not_connected;
        else
            socket_.send_to(datagram, destination, 0, error);
        if (error) {
            send_failures_.fetch_add(1, std::memory_order_relaxed);
            throw boost::system::system_error(error, "sending a video fragment failed");
        }
        datagrams_sent_.fetch_add(1, std::memory_order_relaxed);
        if (index < full) pause_(delay);
    }
}

void sender::reset_destination(const char* host) {
    destination_.store(resolve_peer(context_, host, address_filter::configured_only));
}

sender_counters sender::counters() const {
    return {frames_.load(std::memory_order_relaxed),
            datagrams_sent_.load(std::memory_order_relaxed),
            send_failures_.load(std::memory_order_relaxed),
            datagrams_ignored_.load(std::memory_order_relaxed)};
}

std::uint16_t sender::local_port() const {
    return socket_.local_endpoint().port();
}

}  // namespace livecam
