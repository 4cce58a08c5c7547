#pragma once

// An IPv4 UDP endpoint that one thread may replace while others read it: address and port
// are packed into one atomic word, so every reader sees wholly the old or wholly the new one.

#include <atomic>
#include <boost/asio/ip/udp.hpp>
#include <cstdint>

namespace livecam {

class atomic_endpoint {
public:
    using endpoint = boost::asio::ip::udp::endpoint;

    // 0.0.0.0 port 0 until the first store.
    atomic_endpoint() = default;

    void store(const endpoint& value) { packed_.store(pack(value), std::memory_order_release); }
    endpoint load() const { return unpack(packed_.load(std::memory_order_acquire)); }
    // Whether a loaded endpoint is one that was stored: 0.0.0.0 port 0 stands for none yet.
    static bool is_set(const endpoint& value) { return pack(value) != 0; }

private:
    static std::uint64_t pack(const endpoint& value) {
        return std::uint64_t{value.address().to_v4().to_uint()} << 16 | value.port();
    }
    static endpoint unpack(std::uint64_t bits) {
        return {boost::asio::ip::address_v4(static_cast<std::uint32_t>(bits >> 16)),
                static_cast<std::uint16_t>(bits & 0xFFFF)};
    }

    std::atomic<std::uint64_t> packed_{0};
};

}  // namespace livecam
