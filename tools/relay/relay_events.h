#pragma once

// The relay program's one wait: for datagrams on its socket, for a request to stop, or for a
// timeout. A stop is asked for with SIGINT or SIGTERM on Linux, and with Ctrl-C, Ctrl-Break or
// the closing of the console on Windows; the stop handling is installed for the lifetime of
// the object. Each platform defines it in its own folder (linux/, win32/).

#include <chrono>
#include <memory>

#include "relay_socket.h"

namespace livecam::relay {

class relay_events {
public:
    // Throws std::system_error when the stop handling cannot be installed.
    explicit relay_events(const relay_socket& socket);
    ~relay_events();
    relay_events(const relay_events&) = delete;
    relay_events& operator=(const relay_events&) = delete;

    // Waits until datagrams may be waiting, a stop was asked for, or `timeout` passed;
    // returns false once a stop was asked for.
    bool wait(std::chrono::milliseconds timeout);

private:
    struct system_events;

    std::unique_ptr<system_events> system_;
};

}  // namespace livecam::relay
