#include "support/spoofed_udp.h"

#include <arpa/inet.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace livecam::test {
namespace {

constexpr std::size_t headers_size = sizeof(iphdr) + sizeof(udphdr);

in_addr numeric_ipv4(const std::string& address) {
    in_addr result{};
    if (inet_pton(AF_INET, address.c_str(), &result) != 1)
        throw std::invalid_argument("not an IPv4 address: " + address);
    return result;
}

}  // namespace

spoofed_udp::spoofed_udp() {
    // IPPROTO_RAW: the caller writes the IP header (IP_HDRINCL is implied).
    descriptor_ = socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (descriptor_ < 0)
        throw std::system_error(errno, std::generic_category(),
                                "raw socket (forging source addresses needs root)");
}

spoofed_udp::~spoofed_udp() {
    close(descriptor_);
}

bool spoofed_udp::send(const std::string& from_address, std::uint16_t from_port,
                       const std::string& to_address, std::uint16_t to_port,
                       std::span<const unsigned char> payload) {
    std::array<unsigned char, 1500> packet{};
    if (payload.size() > packet.size() - headers_size)
        throw std::invalid_argument("a spoofed datagram longer than one packet");
    // The kernel fills in the total length, the header checksum and the packet id; a UDP
    // checksum of 0 means none, which IPv4 allows.
    iphdr ip{};
    ip.version = 4;
    ip.ihl = sizeof(iphdr) / 4;
    ip.ttl = 64;
    ip.protocol = IPPROTO_UDP;
    ip.saddr = numeric_ipv4(from_address).s_addr;
    ip.daddr = numeric_ipv4(to_address).s_addr;
    udphdr udp{};
    udp.source = htons(from_port);
    udp.dest = htons(to_port);
    udp.len = htons(static_cast<std::uint16_t>(sizeof(udphdr) + payload.size()));
    std::memcpy(packet.data(), &ip, sizeof ip);
    std::memcpy(packet.data() + sizeof ip, &udp, sizeof udp);
    std::memcpy(packet.data() + headers_size, payload.data(), payload.size());

    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = ip.daddr;
    return sendto(descriptor_, packet.data(), headers_size + payload.size(), 0,
                  reinterpret_cast<const sockaddr*>(&to), sizeof to) >= 0;
}

}  // namespace livecam::test
