#include "relay_events.h"

#include <poll.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace livecam::relay {

// SIGINT and SIGTERM arrive as readable data on a descriptor, polled beside the socket.
struct relay_events::system_events {
    std::array<pollfd, 2> watched{};  // the socket, the signals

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
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const int descriptor = signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK);
    if (descriptor < 0) throw std::system_error(errno, std::generic_category(), "signalfd failed");
    system_->watched = {pollfd{static_cast<int>(socket.native_handle()), POLLIN, 0},
                        pollfd{descriptor, POLLIN, 0}};
}

relay_events::~relay_events() = default;

bool relay_events::wait(std::chrono::milliseconds timeout) {
    auto& watched = system_->watched;
    if (poll(watched.data(), watched.size(), static_cast<int>(timeout.count())) < 0 &&
        errno != EINTR)
        throw std::system_error(errno, std::generic_category(), "poll failed");
    return watched[1].revents == 0;
}

}  // namespace livecam::relay
