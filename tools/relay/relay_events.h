#pragma once

// The relay program's one wait: for datagrams on its socket, for a request to stop or to read
// the settings files again, or for a timeout. A stop is asked for with SIGINT or SIGTERM on
// Linux, and with Ctrl-C, Ctrl-Break or the closing of the console on Windows; a reload with
// SIGHUP on Linux (Windows has no such request). The handling is installed for the lifetime
// of the object. Each platform defines it in its own folder (linux/, win32/).

#include <chrono>
#include <memory>

#include "relay_socket.h"

namespace livecam::relay {

enum class relay_event {
    ready,   // datagrams may be waiting, or the timeout passed
    reload,  // read the settings files again
    stop,
};

class relay_events {
public:
    // Throws std::system_error when the stop handling cannot be installed.
    explicit relay_events(const relay_socket& socket);
    ~relay_events();
    relay_events(const relay_events&) = delete;
    relay_events& operator=(const relay_events&) = delete;

    // Waits until datagrams may be waiting, a stop or reload was asked for, or `timeout`
    // passed. Once a stop was asked for, every later wait says so too.
    relay_event wait(std::chrono::milliseconds timeout);

private:
    struct system_events;

    std::unique_ptr<system_events> system_;
};

}  // namespace livecam::relay
