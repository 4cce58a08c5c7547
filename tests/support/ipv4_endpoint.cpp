#include "support/ipv4_endpoint.h"

#include <arpa/inet.h>

#include <stdexcept>

namespace livecam::test {

sockaddr_in ipv4_endpoint(const std::string& address, std::uint16_t port) {
    sockaddr_in result{};
    result.sin_family = AF_INET;
    result.sin_port = htons(port);
    if (inet_pton(AF_INET, address.c_str(), &result.sin_addr) != 1)
        throw std::invalid_argument("not an IPv4 address: " + address);
    return result;
}

}  // namespace livecam::test
