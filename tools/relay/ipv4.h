#pragma once

// The system's IPv4 socket types (in_addr, sockaddr_in, inet_pton, htonl) for the relay.

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#endif

namespace livecam::relay {

// 0.0.0.0: every local address.
inline in_addr any_ipv4_address() {
    in_addr address{};
    address.s_addr = htonl(INADDR_ANY);
    return address;
}

}  // namespace livecam::relay
