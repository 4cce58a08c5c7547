#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace livecam::test {

// Sends UDP datagrams that claim any IPv4 source address and port: a raw socket that writes
// the IP and UDP headers itself (IP_HDRINCL), as an attacker forging a victim's address
// would. It needs root (CAP_NET_RAW). Meant for loopback only, where the kernel delivers
// the datagram as if the named source had sent it. Linux only.
class spoofed_udp {
public:
    // Throws std::system_error when the raw socket cannot be opened.
    spoofed_udp();
    ~spoofed_udp();
    spoofed_udp(const spoofed_udp&) = delete;
    spoofed_udp& operator=(const spoofed_udp&) = delete;

    // Sends `payload` from from_address:from_port to to_address:to_port; false when the
    // kernel refuses it. Addresses are numeric IPv4.
    bool send(const std::string& from_address, std::uint16_t from_port,
              const std::string& to_address, std::uint16_t to_port,
              std::span<const unsigned char> payload);

private:
    int descriptor_ = -1;
};

}  // namespace livecam::test
