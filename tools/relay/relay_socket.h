#pragma once

// The relay's UDP socket on port 3001. It learns, for every datagram, the local address the
// datagram was sent to, and can send from a chosen local address, so that replies leave from
// the address a peer reached even when the socket listens on 0.0.0.0 (IP_PKTINFO). Outgoing
// datagrams are queued and leave together in one system call (sendmmsg).

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace livecam::relay {

struct udp_address {
    in_addr_t address = 0;  // network byte order
    in_port_t port = 0;     // network byte order

    friend bool operator==(const udp_address&, const udp_address&) = default;
};

struct received_datagram {
    std::size_t length = 0;
    bool truncated = false;  // longer than the buffer
    udp_address source;
    in_addr_t local_address = 0;  // where it was sent to
};

class relay_socket {
public:
    // Binds address:port. Throws std::system_error when it cannot.
    relay_socket(in_addr address, in_port_t port);
    ~relay_socket();
    relay_socket(const relay_socket&) = delete;
    relay_socket& operator=(const relay_socket&) = delete;

    int descriptor() const { return descriptor_; }

    // Takes one waiting datagram without blocking; false when there is none.
    bool receive(std::span<unsigned char> buffer, received_datagram& datagram);
    // Queues one datagram to leave from local_address. The bytes must stay in place until
    // the next flush; a full queue flushes by itself.
    void queue(std::span<const unsigned char> datagram, const udp_address& to,
               in_addr_t local_address);
    // Sends every queued datagram.
    void flush();

    // Datagrams the system took, and those it refused, since the start.
    std::uint64_t sent() const { return sent_; }
    std::uint64_t send_errors() const { return send_errors_; }

private:
    static constexpr std::size_t queue_capacity = 64;
    static constexpr std::size_t control_size = 32;  // CMSG_SPACE(sizeof(in_pktinfo))

    int descriptor_ = -1;
    bool wildcard_ = false;  // bound to 0.0.0.0: each datagram names its source address
    std::size_t queued_ = 0;
    std::array<mmsghdr, queue_capacity> messages_{};
    std::array<iovec, queue_capacity> parts_{};
    std::array<sockaddr_in, queue_capacity> destinations_{};
    struct alignas(8) control_block {
        unsigned char bytes[control_size];
    };
    std::array<control_block, queue_capacity> controls_{};
    std::uint64_t sent_ = 0;
    std::uint64_t send_errors_ = 0;
};

}  // namespace livecam::relay
