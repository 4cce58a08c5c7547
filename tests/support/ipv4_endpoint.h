#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>

namespace livecam::test {

// The socket address of a numeric IPv4 address and a port, for the tests' plain POSIX
// sockets; throws std::invalid_argument for anything else.
sockaddr_in ipv4_endpoint(const std::string& address, std::uint16_t port);

}  // namespace livecam::test
