#pragma once

// The relay's figures for its metrics endpoint, as a page in the Prometheus text format.
// The forwarding thread copies its counters here after each batch of datagrams (publish); the
// metrics thread renders the page at any time. Every figure is a relaxed atomic of its own, so
// neither thread ever waits for the other; a page may mix figures of two neighbouring batches,
// which counters allow.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

#include "forwarding_table.h"
#include "relay_socket.h"

namespace livecam::relay {

class relay_metrics {
public:
    static constexpr std::size_t figure_count = 23;

    // Forwarding thread: allocates nothing.
    void publish(const forwarding_table& table, const relay_socket& socket);
    // Any thread.
    std::string render() const;

private:
    std::array<std::atomic<std::uint64_t>, figure_count> figures_{};
};

}  // namespace livecam::relay
