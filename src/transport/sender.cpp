#include "transport/sender.h"

#include <sodium.h>

#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/system/system_error.hpp>
#include <span>

#include "transport/datagram_header.h"
#include "transport/publisher_key.h"
#include "transport/resolve_peer.h"

namespace livecam {
namespace {

using boost::asio::ip::udp;

void real_sleep(std::chrono::milliseconds duration) {
    if (duration.count() > 0) std::this_thread::sleep_for(duration);
}

void wipe(std::string& secret) {
    sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

sender::sender(int actor_id) : sender(actor_id, real_sleep) {}

sender::sender(int actor_id, pause_function pause)
    : actor_id_(actor_id),
      pause_(std::move(pause)),
      socket_(context_, udp::endpoint(udp::v4(), 0)),
      history_(history_datagrams),
      credit_(repair_credit_cap) {
    start_crypto();
    receive_next();
    event_loop_ = std::thread([this] { context_.run(); });
}

sender::~sender() {
    context_.stop();
    event_loop_.join();
    wipe(publish_key_);
}

void sender::receive_next() {
    socket_.async_receive_from(
        boost::asio::buffer(receive_buffer_), receive_source_,
        [this](const boost::system::error_code& error, std::size_t length) {
            // Winsock reports a datagram longer than the buffer as an error; it reached the
            // socket all the same.
            if (error == boost::asio::error::message_size ||
                (!error && !answer_challenge(length) && !answer_repair_request(length)))
                datagrams_ignored_.fetch_add(1, std::memory_order_relaxed);
            if (error != boost::asio::error::operation_aborted) receive_next();
        });
}

// A publisher challenge from exactly the destination (address and port) for this actor id
// is answered, while a key is set, with the challenge as received under the proof's kind and
// the MAC of the challenge under the key; the next frame is then to be a key frame.
bool sender::answer_challenge(std::size_t length) {
    const std::span<const unsigned char, challenge_size> challenge(receive_buffer_.data(),
                                                                   challenge_size);
    const udp::endpoint destination = destination_.load();
    if (length != challenge_size ||
        challenge[0] != static_cast<unsigned char>(message_kind::publisher_challenge) ||
        receive_source_ != destination ||
        requested_actor_id(*decode_header(challenge)) != actor_id_)
        return false;
    std::array<unsigned char, publisher_proof_size> proof;
    {
        mutex_lock lock(key_lock_);
        if (publish_key_.empty()) return false;
        const proof_mac mac = publisher_mac(publish_key_, challenge);
        std::copy(mac.begin(), mac.end(), proof.begin() + challenge_size);
    }
    std::copy(challenge.begin(), challenge.end(), proof.begin());
    proof[0] = static_cast<unsigned char>(message_kind::publisher_proof);
    // Counted and the key frame asked for before the send, so that whoever sees the proof
    // sees both.
    proofs_sent_.fetch_add(1, std::memory_order_relaxed);
    key_frame_wanted_.store(true, std::memory_order_relaxed);
    boost::system::error_code ignored;
    socket_.send_to(boost::asio::buffer(proof), destination, 0, ignored);
    return true;
}

// A repair request from exactly the destination for this actor id: each fragment it names
// that the history still holds goes to the destination again, in index order, as long as
// the repair credit covers it. Nothing beyond the named fragments is ever sent. A request for
// a whole frame of unknown count names every index, so what the history lacks of it counts
// once.
bool sender::answer_repair_request(std::size_t length) {
    const auto request =
        decode_repair_request(std::span<const unsigned char>(receive_buffer_.data(), length));
    const udp::endpoint destination = destination_.load();
    if (!request || receive_source_ != destination || request->actor_id != actor_id_) return false;
    const bool whole_frame = request->fragment_count == 0 && request->missing.all();
    bool missing_counted = false;
    for (std::size_t index = 0; index < request->missing.size(); ++index) {
        if (!request->missing.test(index)) continue;
        std::size_t size = 0;
        {
            mutex_lock lock(history_lock_);
            const auto held = history_.find(request->sequence, static_cast<int>(index));
            if (held.empty()) {
                if (!whole_frame || !missing_counted)
                    fragments_missing_.fetch_add(1, std::memory_order_relaxed);
                missing_counted = true;
                continue;
            }
            if (!credit_.spend(held.size())) {
                fragments_refused_.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            size = held.size();
            std::copy(held.begin(), held.end(), resend_buffer_.begin());
        }
        boost::system::error_code ignored;
        socket_.send_to(boost::asio::buffer(resend_buffer_.data(), size), destination, 0, ignored);
        fragments_resent_.fetch_add(1, std::memory_order_relaxed);
        repair_bytes_resent_.fetch_add(size, std::memory_order_relaxed);
    }
    // Counted last, so that whoever sees the request counted sees what it sent.
    repair_requests_.fetch_add(1, std::memory_order_relaxed);
    return true;
}

// Each datagram is copied once into the history, so that it can be sent again; the stream
// itself still goes out straight from the caller's frame buffer. It earns repair credit as
// it is kept: a send that fails ends the frame, so at most one datagram is credited unsent.
void sender::record_sent(std::span<const unsigned char, header_size> header,
                         std::span<const unsigned char> payload) {
    mutex_lock lock(history_lock_);
    history_.record(header, payload);
    credit_.earn(header.size() + payload.size());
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
        if (!atomic_endpoint::is_set(destination)) {
            error = boost::asio::error::not_connected;
        } else {
            // Kept before it leaves, so that a repair request which overtakes the rest of
            // this loop finds it.
            record_sent(header_bytes, std::span(data + offset, static_cast<std::size_t>(size)));
            socket_.send_to(datagram, destination, 0, error);
        }
        if (error) {
            send_failures_.fetch_add(1, std::memory_order_relaxed);
            throw boost::system::system_error(error, "sending a video fragment failed");
        }
        datagrams_sent_.fetch_add(1, std::memory_order_relaxed);
        bytes_sent_.fetch_add(header_size + static_cast<std::size_t>(size),
                              std::memory_order_relaxed);
        if (index < full) pause_(delay);
    }
}

void sender::reset_destination(const char* host) {
    destination_.store(resolve_peer(context_, host, address_filter::configured_only));
    offer_proof();
}

void sender::set_publish_key(std::string_view key) {
    {
        mutex_lock lock(key_lock_);
        wipe(publish_key_);
        publish_key_.assign(key);
    }
    offer_proof();
}

// A proof that proves nothing, which a relay that guards the id answers with a publisher
// challenge: so the sender proves its key before its first frame, which a relay would
// otherwise drop to challenge it.
void sender::offer_proof() {
    const udp::endpoint destination = destination_.load();
    if (!atomic_endpoint::is_set(destination)) return;
    {
        mutex_lock lock(key_lock_);
        if (publish_key_.empty()) return;
    }
    std::array<unsigned char, publisher_proof_size> offer{};
    encode_header(control_header(message_kind::publisher_proof, actor_id_, 0),
                  std::span(offer).first<header_size>());
    boost::system::error_code ignored;
    socket_.send_to(boost::asio::buffer(offer), destination, 0, ignored);
}

bool sender::take_key_frame_request() {
    return key_frame_wanted_.exchange(false, std::memory_order_relaxed);
}

sender_counters sender::counters() const {
    return {frames_.load(std::memory_order_relaxed),
            datagrams_sent_.load(std::memory_order_relaxed),
            bytes_sent_.load(std::memory_order_relaxed),
            send_failures_.load(std::memory_order_relaxed),
            datagrams_ignored_.load(std::memory_order_relaxed),
            proofs_sent_.load(std::memory_order_relaxed),
            repair_requests_.load(std::memory_order_relaxed),
            fragments_resent_.load(std::memory_order_relaxed),
            repair_bytes_resent_.load(std::memory_order_relaxed),
            fragments_refused_.load(std::memory_order_relaxed),
            fragments_missing_.load(std::memory_order_relaxed)};
}

std::uint16_t sender::local_port() const {
    return socket_.local_endpoint().port();
}

}  // namespace livecam
