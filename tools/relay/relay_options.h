#pragma once

// Command-line options of livecam-relay.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

#include "ipv4.h"

namespace livecam::relay {

struct relay_options {
    in_addr listen_address = any_ipv4_address();
    std::string listen_text = "0.0.0.0";
    std::chrono::milliseconds stats_interval{10000};  // 0: no stats lines
    std::chrono::milliseconds subscription_timeout{30000};
    std::chrono::milliseconds publisher_timeout{5000};
    std::size_t max_actors = 64;
    std::size_t max_viewers = 1024;
    std::size_t max_actors_per_source = 4;    // actor ids one source address may publish
    std::size_t max_viewers_per_source = 16;  // subscriptions one source address may hold
    // Serve viewers that never answer a view challenge: unsafe on open networks, since the
    // relay then sends video to any address a view request names.
    bool unvalidated_viewers = false;
    std::string actor_keys_path;  // empty: no actor has a key
    // Prometheus metrics over HTTP on metrics_address:metrics_port (port 0: one the system
    // picks); off unless asked for.
    bool serve_metrics = false;
    in_addr metrics_address = any_ipv4_address();
    std::uint16_t metrics_port = 0;
    std::string metrics_text;
    bool show_help = false;
    bool show_version = false;
};

struct bad_option : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Throws bad_option with a message that names the offending option.
relay_options parse_options(int argc, char** argv);

extern const char* const usage_text;

}  // namespace livecam::relay
