/*
 * Turns stop and reload signals into events next to socket readiness. The constructor blocks
 * SIGINT, SIGTERM and SIGHUP and opens a signalfd for them, and wait() polls that descriptor
 * together with the socket. Once a stop signal has been read, wait() reports stop on every later
 * call; SIGHUP alone yields reload.
 */
#include "relay_events.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace livecam::relay {

// SIGINT, SIGTERM and SIGHUP arrive as readable data on a descriptor, polled beside the socket.
struct relay_events::system_events {
    std::array<pollfd, 2> watched{};  // the socket, the signals
    bool stopping = false;

    ~system_events() {
        if (watched[1].fd >= 0) close(watched[1].fd);
    }
};

relay_events::relay_events(const relay_socket& socket)
    : system_(std::make_unique<system_events>()) {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGHUP);
    // Blocking keeps the signals pending for the signalfd instead of running their default
    // actions, which would end the process.
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int descriptor = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (descriptor < 0) throw std::system_error(errno, std::generic_category(), "signalfd failed");
    system_->watched = {pollfd{static_cast<int>(socket.native_handle()), POLLIN, 0},
                        pollfd{descriptor, POLLIN, 0}};
}

relay_events::~relay_events() = default;

relay_event relay_events::wait(std::chrono::milliseconds timeout) {
    system_events& s = *system_;
    // After a stop signal, wait() returns at once without polling.
    if (s.stopping) return relay_event::stop;
    // An interrupted poll is not an error; the signal descriptor is checked as usual.
    if (poll(s.watched.data(), s.watched.size(), static_cast<int>(timeout.count())) < 0 &&
        errno != EINTR)
        throw std::system_error(errno, std::generic_category(), "poll failed");
    // Nothing on the signal descriptor means the socket is readable or the timeout passed; both
    // are reported as ready.
    if (s.watched[1].revents == 0) return relay_event::ready;
    // Several signals may be waiting: a stop among them wins.
    bool reload = false;
    signalfd_siginfo signal;
    // The descriptor is non-blocking, so the loop ends once no whole signal record is left.
    while (read(s.watched[1].fd, &signal, sizeof signal) == sizeof signal) {
        if (signal.ssi_signo == SIGHUP)
            reload = true;
        else
            s.stopping = true;
    }
    if (s.stopping) return relay_event::stop;
    return reload ? relay_event::reload : relay_event::ready;
}

}  // namespace livecam::relay
