#include "support/udp_impairment.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace livecam::test {
namespace {

sockaddr_in ipv4(const std::string& address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &result.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + address);
    return result;
}

int bound_socket(const sockaddr_in& local) {
    const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) throw std::runtime_error("socket failed");
    if (bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const std::string error = std::strerror(errno);
        close(descriptor);
        throw std::runtime_error("udp_impairment cannot bind: " + error);
    }
    return descriptor;
}

}  // namespace

udp_impairment::udp_impairment(const std::string& listen_address, std::uint16_t port,
                               const std::string& target_address, std::uint16_t target_port,
                               impairment_pattern pattern)
    : pattern_(std::move(pattern)) {
    client_side_ = bound_socket(ipv4(listen_address, port));
    try {
        // Toward the target from the listening address, any port.
        target_side_ = bound_socket(ipv4(listen_address, 0));
        const sockaddr_in target = ipv4(target_address, target_port);
        if (connect(target_side_, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
            throw std::runtime_error("udp_impairment cannot reach its target");
    } catch (...) {
        close(client_side_);
        if (target_side_ >= 0) close(target_side_);
        throw;
    }
    worker_ = std::thread([this] { run(); });
}

udp_impairment::~udp_impairment() {
    stopping_ = true;
    worker_.join();
    close(client_side_);
    close(target_side_);
}

void udp_impairment::run() {
    std::array<unsigned char, 65536> buffer;
    std::vector<unsigned char> held;
    bool holding = false;
    sockaddr_in client{};
    bool have_client = false;
    std::size_t step = 0;
    auto forward = [&](const unsigned char* data, std::size_t length) {
        if (send(target_side_, data, length, 0) >= 0) ++forwarded_;
    };
    std::array<pollfd, 2> watched{pollfd{client_side_, POLLIN, 0}, pollfd{target_side_, POLLIN, 0}};
    while (!stopping_) {
        if (poll(watched.data(), watched.size(), 20) <= 0) {
            // Quiet for a moment: a held datagram has nothing left to swap with.
            if (holding) {
                forward(held.data(), held.size());
                ++settled_;
            }
            holding = false;
            continue;
        }
        if (watched[0].revents & POLLIN) {
            socklen_t size = sizeof client;
            const ssize_t length = recvfrom(client_side_, buffer.data(), buffer.size(), 0,
                                            reinterpret_cast<sockaddr*>(&client), &size);
            if (length >= 0) {
                have_client = true;
                const std::size_t n = static_cast<std::size_t>(length);
                const impairment action = pattern_.steps.empty()
                                              ? impairment::pass
                                              : pattern_.steps[step++ % pattern_.steps.size()];
                switch (action) {
                    case impairment::pass:
                        forward(buffer.data(), n);
                        break;
                    case impairment::drop:
                        break;
                    case impairment::duplicate:
                        forward(buffer.data(), n);
                        forward(buffer.data(), n);
                        break;
                    case impairment::hold:
                        if (holding) {
                            forward(held.data(), held.size());
                            ++settled_;
                        }
                        held.assign(buffer.data(), buffer.data() + n);
                        holding = true;
                        break;
                }
                if (holding && action != impairment::hold) {
                    forward(held.data(), held.size());
                    holding = false;
                    ++settled_;
                }
                if (action != impairment::hold) ++settled_;
            }
        }
        if (watched[1].revents & POLLIN) {
            const ssize_t length = recv(target_side_, buffer.data(), buffer.size(), 0);
            if (length >= 0 && have_client)
                sendto(client_side_, buffer.data(), static_cast<std::size_t>(length), 0,
                       reinterpret_cast<const sockaddr*>(&client), sizeof client);
        }
    }
}

}  // namespace livecam::test
