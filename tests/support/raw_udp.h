#pragma once

#include <netinet/in.h>

#include <cstdint>
#include <string>
#include <vector>

namespace livecam::test {

// UDP ports of the sockets this process holds, from /proc: compare before and after making
// an object to learn which port its socket took.
std::vector<std::uint16_t> own_udp_ports();

// A bare UDP socket bound to one address, port chosen by the system, for sending what no
// well-behaved endpoint would: junk, or video fragments from a party that should be refused.
class raw_udp {
public:
    explicit raw_udp(const std::string& address);
    ~raw_udp();
    raw_udp(const raw_udp&) = delete;
    raw_udp& operator=(const raw_udp&) = delete;

    // Sends `count` datagrams of seeded random bytes and lengths (1 to 1400 bytes); about half
    // start like a video fragment of a random actor, so they get past the first byte. Returns
    // the number the kernel took.
    std::uint64_t send_junk(const std::string& address, std::uint16_t port, std::uint64_t count,
                            std::uint32_t seed);
    // Cuts a frame into well-formed video fragments of actor_id and sends them.
    void send_frame(const std::string& address, std::uint16_t port, std::int32_t actor_id,
                    std::int32_t sequence, const unsigned char* frame, int length);

private:
    int descriptor_ = -1;
};

}  // namespace livecam::test
