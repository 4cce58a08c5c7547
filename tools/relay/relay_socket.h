#pragma once

// The relay's UDP socket on port 3001. It learns, for every datagram, the local address the
// datagram was sent to, and can send from a chosen local address, so that replies leave from
// the address a peer reached even when the socket listens on 0.0.0.0 (IP_PKTINFO).
// Each platform defines it in its own folder (linux/, win32/); on Linux outgoing datagrams are
// queued and leave together in one system call, on Windows each leaves when it is queued.
// Single-threaded.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "ipv4.h"

namespace livecam::relay {

struct udp_address {
    std::uint32_t address = 0;  // network byte order
    std::uint16_t port = 0;     // network byte order

    friend bool operator==(const udp_address&, const udp_address&) = default;
};

struct received_datagram {
    std::size_t length = 0;
    bool truncated = false;  // longer than the buffer
    udp_address source;
    std::uint32_t local_address = 0;  // where it was sent to, network byte order
};

class relay_socket {
public:
    // Binds address:port, which no other socket may share. Throws std::system_error when it
    // cannot.
    relay_socket(in_addr address, std::uint16_t port);
    ~relay_socket();
    relay_socket(const relay_socket&) = delete;
    relay_socket& operator=(const relay_socket&) = delete;

    // The system's socket (a descriptor on Linux, a SOCKET on Windows), for waiting on it.
    std::uintptr_t native_handle() const;

    // Takes one waiting datagram without blocking; false when there is none.
    bool receive(std::span<unsigned char> buffer, received_datagram& datagram);
    // Queues one datagram to leave from local_address. The bytes must stay in place until
    // the next flush; a full queue flushes by itself.
    void queue(std::span<const unsigned char> datagram, const udp_address& to,
               std::uint32_t local_address);
    // Sends every queued datagram.
    void flush();

    // Datagrams the system took, their bytes, and the datagrams it refused, since the start.
    std::uint64_t sent() const { return sent_; }
    std::uint64_t bytes_sent() const { return bytes_sent_; }
    std::uint64_t send_errors() const { return send_errors_; }

private:
    struct system_socket;  // the platform's socket and send queue

    std::unique_ptr<system_socket> system_;
    std::uint64_t sent_ = 0;
    std::uint64_t bytes_sent_ = 0;
    std::uint64_t send_errors_ = 0;
};

}  // namespace livecam::relay
