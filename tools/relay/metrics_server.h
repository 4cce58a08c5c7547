#pragma once

// The relay's metrics endpoint: GET /metrics over HTTP/1.1 answers with the page of
// relay_metrics (Prometheus text format); other paths get 404 and other methods 405.
// It runs on a thread and an io_context of its own and only reads relay_metrics, so the
// forwarding thread never waits for it. Every client is bounded: at most max_connections at
// once (one more is closed as soon as it is accepted), a request of at most 8 KiB with no body,
// and 10 s for each request to arrive and each answer to leave.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>

#include "ipv4.h"
#include "relay_metrics.h"

namespace livecam::relay {

class metrics_server {
public:
    static constexpr std::size_t max_connections = 16;

    // Listens on address:port (port 0: one the system picks) and starts the thread. Throws
    // boost::system::system_error when it cannot listen.
    metrics_server(in_addr address, std::uint16_t port, const relay_metrics& metrics);
    // Closes every connection and ends the thread.
    ~metrics_server();
    metrics_server(const metrics_server&) = delete;
    metrics_server& operator=(const metrics_server&) = delete;

    // The port it listens on.
    std::uint16_t port() const { return port_; }

private:
    struct listener;  // the io_context, the acceptor and the open connections

    std::unique_ptr<listener> listener_;
    std::uint16_t port_ = 0;
    std::thread thread_;
};

}  // namespace livecam::relay
