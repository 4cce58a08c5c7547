// The relay's handling of any datagram from any source: a forwarding table with small
// bounds, driven with datagrams from four sources on loopback and a clock the input moves.
// The four sources are sockets of this program, so whatever the relay sends (forwarded
// fragments, replays to a joining viewer, challenges) reaches only them; each must be a video
// fragment within the format's bounds, a challenge or a repair request. The peers answer the
// view challenges they get. Actor id 1 has a key.
//
// Input: datagrams one after another, each as one control byte (bits 0-1: which source sent
// it; bits 2-6: how many tenths of a second passed before it; bit 7: let silent entries
// expire first), a 16-bit little-endian length (above the relay's 2048-byte receive buffer
// it arrives cut short), then the bytes.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>

#include "byte_reader.h"
#include "forwarding_table.h"
#include "relay_socket.h"
#include "transport/datagram_header.h"

namespace {

using namespace livecam;
using namespace livecam::relay;

constexpr const char* loopback_address = "127.0.66.1";
constexpr std::size_t relay_buffer_size = 2048;
constexpr std::size_t source_count = 4;

void check(bool condition) {
    if (!condition) std::abort();
}

in_addr address_of(const char* text) {
    in_addr address{};
    check(inet_pton(AF_INET, text, &address) == 1);
    return address;
}

// A UDP socket on loopback that stands for one peer of the relay: the relay sees datagrams
// "from" it and sends to it.
class peer_socket {
public:
    peer_socket() : descriptor_(socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0)) {
        check(descriptor_ >= 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr = address_of(loopback_address);
        check(bind(descriptor_, reinterpret_cast<const sockaddr*>(&local), sizeof local) == 0);
        socklen_t length = sizeof local;
        check(getsockname(descriptor_, reinterpret_cast<sockaddr*>(&local), &length) == 0);
        address_ = {local.sin_addr.s_addr, local.sin_port};
    }
    ~peer_socket() { close(descriptor_); }
    peer_socket(const peer_socket&) = delete;
    peer_socket& operator=(const peer_socket&) = delete;

    const udp_address& address() const { return address_; }

    // Takes everything the relay sent here; each must be a sound video fragment, a challenge
    // or a repair request. Hands every view challenge to `answer`.
    template <class Answer>
    void drain(Answer answer) const {
        std::array<unsigned char, 4096> buffer;
        for (;;) {
            const ssize_t length = recv(descriptor_, buffer.data(), buffer.size(), MSG_DONTWAIT);
            if (length < 0) return;
            const std::span<const unsigned char> datagram(buffer.data(),
                                                          static_cast<std::size_t>(length));
            const auto kind = static_cast<message_kind>(datagram[0]);
            if (kind == message_kind::view_challenge || kind == message_kind::publisher_challenge) {
                check(datagram.size() == challenge_size);
                if (kind == message_kind::view_challenge) answer(datagram);
                continue;
            }
            if (kind == message_kind::repair_request) {
                check(decode_repair_request(datagram).has_value());
                continue;
            }
            check(datagram.size() > header_size && datagram.size() <= max_datagram_size);
            const auto header = decode_header(datagram);
            check(header && header->kind == 0 && header->fragment_count > 0 &&
                  header->fragment_index < header->fragment_count);
        }
    }

private:
    int descriptor_;
    udp_address address_;
};

struct loopback {
    relay_socket relay{address_of(loopback_address), 0};
    std::array<peer_socket, source_count> peers;
};

loopback& network() {
    static loopback sockets;
    return sockets;
}

relay_options small_bounds() {
    relay_options options;
    options.listen_address = address_of(loopback_address);
    options.listen_text = loopback_address;
    options.subscription_timeout = std::chrono::milliseconds(3000);
    options.publisher_timeout = std::chrono::milliseconds(1000);
    options.max_actors = 3;
    options.max_viewers = 3;
    // Unvalidated viewers beside the ones that answer, so that both kinds meet in the table.
    options.unvalidated_viewers = true;
    return options;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    loopback& sockets = network();
    const relay_options options = small_bounds();
    forwarding_table table(options, sockets.relay);
    table.set_actor_keys({{1, "key"}});
    fuzz::byte_reader input({data, size});
    clock::time_point now{};

    while (!input.empty()) {
        const std::uint8_t control = input.u8();
        const std::size_t declared = input.u16();
        const auto bytes = input.bytes(std::min(declared, relay_buffer_size));
        // A copy of exactly the datagram's length, so a read past it is caught.
        auto datagram = std::make_unique<unsigned char[]>(bytes.size());
        if (!bytes.empty()) std::memcpy(datagram.get(), bytes.data(), bytes.size());

        now += std::chrono::milliseconds(100) * ((control >> 2) & 0x1F);
        if ((control & 0x80) != 0) table.expire(now);
        received_datagram info;
        info.length = bytes.size();
        info.truncated = declared > relay_buffer_size;
        info.source = sockets.peers[control % source_count].address();
        info.local_address = options.listen_address.s_addr;
        table.handle({datagram.get(), bytes.size()}, info, now);
        // Peers answer their view challenges, so that validated viewers, repairs and resyncs
        // are reached too.
        for (const peer_socket& peer : sockets.peers)
            peer.drain([&](std::span<const unsigned char> challenge) {
                std::array<unsigned char, challenge_size> answer;
                std::memcpy(answer.data(), challenge.data(), challenge_size);
                answer[0] = static_cast<unsigned char>(message_kind::challenge_answer);
                received_datagram from;
                from.length = answer.size();
                from.source = peer.address();
                from.local_address = options.listen_address.s_addr;
                table.handle(answer, from, now);
            });

        check(table.actor_count() <= options.max_actors);
        check(table.viewer_count() <= options.max_viewers);
    }
    sockets.relay.flush();  // nothing may stay queued once the table's bytes are gone
    for (const peer_socket& peer : sockets.peers) peer.drain([](auto) {});
    return 0;
}
