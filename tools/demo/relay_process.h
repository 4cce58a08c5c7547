#pragma once

// The loopback demo's relay: livecam-relay from the demo's own directory, run as a child
// process for the demo's lifetime.

#include <string>
#include <sys/types.h>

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

private:
    pid_t pid_ = -1;
};

}  // namespace demo
