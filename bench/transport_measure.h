/*
 * Provides a bound UDP socket that closes its descriptor on destruction, and a steady-clock helper
 * that the transport benchmarks use to bound their waits.
 */
#pragma once

// Small helpers shared by the transport benchmarks.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "support/ipv4_endpoint.h"

namespace livecam::bench {

// A bound UDP socket; closed at destruction. `receive_timeout_ms` bounds each blocking receive.
class plain_socket {
public:
    plain_socket(const std::string& address, std::uint16_t port, int receive_timeout_ms = 200) {
        descriptor_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const sockaddr_in local = test::ipv4_endpoint(address, port);
        // The || short-circuits, so bind is only tried on a valid descriptor, and either failure
        // throws.
        if (descriptor_ < 0 ||
            bind(descriptor_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
            throw std::runtime_error("cannot bind " + address + ":" + std::to_string(port));
        // Splits milliseconds into seconds and microseconds: 200 gives {0, 200000}, and 1500 gives
        // {1, 500000}. A receive with nothing waiting then fails after that time instead of
        // blocking for good.
        timeval limit{receive_timeout_ms / 1000, (receive_timeout_ms % 1000) * 1000};
        setsockopt(descriptor_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    ~plain_socket() { close(descriptor_); }
    plain_socket(const plain_socket&) = delete;
    plain_socket& operator=(const plain_socket&) = delete;
    int descriptor() const { return descriptor_; }
    // Asks the kernel on each call, so a socket bound to port 0 reports the port that was actually
    // chosen.
    std::uint16_t port() const {
        sockaddr_in local{};
        socklen_t size = sizeof local;
        getsockname(descriptor_, reinterpret_cast<sockaddr*>(&local), &size);
        return ntohs(local.sin_port);
    }

private:
    int descriptor_ = -1;
};

inline double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace livecam::bench
