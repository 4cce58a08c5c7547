#include "support/udp_impairment.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <random>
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

udp_random_impairment::udp_random_impairment(const std::string& listen_address, std::uint16_t port,
                                             const std::string& target_address,
                                             std::uint16_t target_port, random_faults faults,
                                             impaired_direction direction)
    : faults_(faults), direction_(direction) {
    client_side_ = bound_socket(ipv4(listen_address, port));
    try {
        target_side_ = bound_socket(ipv4(listen_address, 0));
        const sockaddr_in target = ipv4(target_address, target_port);
        if (connect(target_side_, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
            throw std::runtime_error("udp_random_impairment cannot reach its target");
    } catch (...) {
        close(client_side_);
        if (target_side_ >= 0) close(target_side_);
        throw;
    }
    worker_ = std::thread([this] { run(); });
}

udp_random_impairment::~udp_random_impairment() {
    stopping_ = true;
    worker_.join();
    close(client_side_);
    close(target_side_);
}

void udp_random_impairment::pass_on(bool toward_target, const unsigned char* data,
                                    std::size_t length) {
    if (toward_target)
        send(target_side_, data, length, 0);
    else if (have_client_)
        sendto(client_side_, data, length, 0, reinterpret_cast<const sockaddr*>(&client_),
               sizeof client_);
}

void udp_random_impairment::run() {
    using clock = std::chrono::steady_clock;
    std::mt19937 random(faults_.seed);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> jitter(0, std::max(0, faults_.jitter_ms));
    int burst_left = 0;
    std::vector<waiting> queue;  // ordered by due time, ties in arrival order
    std::array<unsigned char, 65536> buffer;
    std::array<pollfd, 2> watched{pollfd{client_side_, POLLIN, 0}, pollfd{target_side_, POLLIN, 0}};
    const bool impair_toward_target = direction_ == impaired_direction::toward_target;

    // Decides the fate of one datagram in the impaired direction.
    auto impair = [&](const unsigned char* data, std::size_t length) {
        ++taken_;
        const bool lost_alone = chance(random) < faults_.loss;
        if (burst_left == 0 && chance(random) < faults_.burst_start)
            burst_left = faults_.burst_length;
        if (burst_left > 0 || lost_alone) {
            if (burst_left > 0) --burst_left;
            ++dropped_;
            return;
        }
        const int copies = chance(random) < faults_.duplicate ? 2 : 1;
        if (copies == 2) ++duplicated_;
        int delay_ms = jitter(random);
        if (chance(random) < faults_.reorder) {
            delay_ms += faults_.reorder_delay_ms;
            ++reordered_;
        }
        const auto due = clock::now() + std::chrono::milliseconds(delay_ms);
        for (int copy = 0; copy < copies; ++copy) {
            if (delay_ms == 0 && queue.empty()) {
                pass_on(impair_toward_target, data, length);
                continue;
            }
            const auto place = std::upper_bound(
                queue.begin(), queue.end(), due,
                [](clock::time_point when, const waiting& item) { return when < item.due; });
            queue.insert(place, waiting{due, impair_toward_target,
                                        std::vector<unsigned char>(data, data + length)});
        }
    };

    while (!stopping_) {
        const auto now = clock::now();
        while (!queue.empty() && queue.front().due <= now) {
            pass_on(queue.front().toward_target, queue.front().bytes.data(),
                    queue.front().bytes.size());
            queue.erase(queue.begin());
        }
        int timeout_ms = 20;
        if (!queue.empty()) {
            const auto until =
                std::chrono::ceil<std::chrono::milliseconds>(queue.front().due - now);
            timeout_ms = std::clamp(static_cast<int>(until.count()), 0, 20);
        }
        if (poll(watched.data(), watched.size(), timeout_ms) <= 0) continue;
        if (watched[0].revents & POLLIN) {
            socklen_t size = sizeof client_;
            const ssize_t length = recvfrom(client_side_, buffer.data(), buffer.size(), 0,
                                            reinterpret_cast<sockaddr*>(&client_), &size);
            if (length >= 0) {
                have_client_ = true;
                if (impair_toward_target)
                    impair(buffer.data(), static_cast<std::size_t>(length));
                else
                    pass_on(true, buffer.data(), static_cast<std::size_t>(length));
            }
        }
        if (watched[1].revents & POLLIN) {
            const ssize_t length = recv(target_side_, buffer.data(), buffer.size(), 0);
            if (length >= 0) {
                if (!impair_toward_target)
                    impair(buffer.data(), static_cast<std::size_t>(length));
                else
                    pass_on(false, buffer.data(), static_cast<std::size_t>(length));
            }
        }
    }
}

}  // namespace livecam::test
