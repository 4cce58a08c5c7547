/*
 * Resolves the relay host to an IPv4 address, sends an empty UDP datagram from a connected socket,
 * and briefly waits for a reply or an error. Only a failure to resolve, open, connect or send, or
 * a refusal, is reported as a problem.
 */
#include "relay_probe.h"

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace demo {
namespace {

constexpr int answer_wait_ms = 300;

struct descriptor {
    int fd;
    ~descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

std::optional<std::string> relay_problem(const std::string& host) {
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    addrinfo* found = nullptr;
    if (const int error = getaddrinfo(host.c_str(), "3001", &hints, &found); error != 0)
        return "cannot resolve the relay host '" + host + "': " + gai_strerror(error);
    // The address is copied out before freeaddrinfo releases the list. Only the first result is
    // used.
    const sockaddr_storage address = [&] {
        sockaddr_storage copy{};
        std::memcpy(&copy, found->ai_addr, found->ai_addrlen);
        return copy;
    }();
    const socklen_t length = found->ai_addrlen;
    freeaddrinfo(found);

    const descriptor socket_fd{socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP)};
    if (socket_fd.fd < 0) return std::string("cannot open a UDP socket: ") + std::strerror(errno);
    const std::string where = host + ":3001";
    if (connect(socket_fd.fd, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
        send(socket_fd.fd, "", 0, 0) != 0)
        return "cannot reach the relay at " + where + ": " + std::strerror(errno);
    pollfd answer{socket_fd.fd, POLLIN, 0};
    // A timeout or a failing poll both return no problem, so silence counts as a relay that is
    // there.
    if (poll(&answer, 1, answer_wait_ms) <= 0) return std::nullopt;
    char ignored;
    // On a connected UDP socket, a port-unreachable reply shows up as ECONNREFUSED on the next
    // receive. Any other outcome, including real data, counts as success.
    if (recv(socket_fd.fd, &ignored, 1, MSG_DONTWAIT) < 0 && errno == ECONNREFUSED)
        return "no relay answers at " + where + " (is livecam-relay running there?)";
    return std::nullopt;
}

}  // namespace demo
