#pragma once

// The loopback demo's relay: livecam-relay from the demo's own directory, run as a child
// process for the demo's lifetime. Its statistics lines come through a pipe and tell how many
// datagrams it has taken in.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>

namespace demo {

class relay_process {
public:
    // Starts livecam-relay listening on address; returns once it answers there.
    // Throws std::runtime_error when it cannot be started or does not answer.
    explicit relay_process(const std::string& address);
    // SIGTERM, then waits for the relay to end.
    ~relay_process();
    relay_process(const relay_process&) = delete;
    relay_process& operator=(const relay_process&) = delete;

    // Datagrams the relay has taken in so far, as of its latest statistics line (once a
    // second); empty before the first line. Never blocks.
    std::optional<std::uint64_t> datagrams_in();

private:
    pid_t pid_ = -1;
    int output_ = -1;  // read end of the relay's standard output
    std::string pending_;
    std::optional<std::uint64_t> datagrams_in_;
};

}  // namespace demo
