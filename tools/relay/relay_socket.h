#pragma once

// The relay's UDP socket on port 3001. It learns, for every datagram, the local address the
// datagram was sent to, and can send from a chosen local address, so that replies leave from
// the address a peer reached even when the socket listens on 0.0.0.0 (IP_PKTINFO).

#include <netinet/in.h>
#include <sys/types.h>

#include <cstddef>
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
    // Sends one datagram from local_address; returns whether the system took it.
    bool send(std::span<const unsigned char> datagram, const udp_address& to,
              in_addr_t local_address);

private:
    int descriptor_ = -1;
};

}  // namespace livecam::relay
