#pragma once

// A plain UDP socket on a loopback address for the transport tests: it stands in for the
// relay or for a stranger, catches what the endpoints send and sends crafted datagrams.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/deadline.h"

namespace livecam::test {

struct caught_datagram {
    std::vector<unsigned char> bytes;
    sockaddr_in source;
};

class loopback_socket {
public:
    loopback_socket(const std::string& address, std::uint16_t port) {
        descriptor_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in local = endpoint(address, port);
        if (descriptor_ < 0 ||
            bind(descriptor_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error("cannot bind " + address + ":" + std::to_string(port));
    }
    ~loopback_socket() { close(descriptor_); }
    loopback_socket(const loopback_socket&) = delete;
    loopback_socket& operator=(const loopback_socket&) = delete;

    static sockaddr_in endpoint(const std::string& address, std::uint16_t port) {
        sockaddr_in result{};
        result.sin_family = AF_INET;
        result.sin_port = htons(port);
        inet_pton(AF_INET, address.c_str(), &result.sin_addr);
        return result;
    }

    void send_to(const std::vector<unsigned char>& bytes, const sockaddr_in& to) const {
        sendto(descriptor_, bytes.data(), bytes.size(), 0, reinterpret_cast<const sockaddr*>(&to),
               sizeof to);
    }

    // The next datagram, or nothing when none arrives within `limit`.
    std::optional<caught_datagram> receive(std::chrono::milliseconds limit = 5s) const {
        pollfd readable{descriptor_, POLLIN, 0};
        if (poll(&readable, 1, static_cast<int>(limit.count())) <= 0) return std::nullopt;
        caught_datagram caught{std::vector<unsigned char>(65536), {}};
        socklen_t size = sizeof caught.source;
        const ssize_t length = recvfrom(descriptor_, caught.bytes.data(), caught.bytes.size(), 0,
                                        reinterpret_cast<sockaddr*>(&caught.source), &size);
        if (length < 0) return std::nullopt;
        caught.bytes.resize(static_cast<std::size_t>(length));
        return caught;
    }

private:
    int descriptor_ = -1;
};

}  // namespace livecam::test
