#pragma once

// One HTTP/1.1 request to a server on the loopback network, for tests and benchmarks of the
// relay's metrics endpoint (Boost.Beast).

#include <cstddef>
#include <cstdint>
#include <string>

namespace livecam::test {

struct http_answer {
    unsigned status = 0;
    std::string body;
};

// Sends `method target` to address:port and reads the answer, all within 5 s; `padding` bytes
// of an extra header field make the request that much larger. Throws std::runtime_error when
// no answer comes: the connection refused, closed or timed out.
http_answer http_request(const std::string& address, std::uint16_t port, const std::string& method,
                         const std::string& target, std::size_t padding = 0);

}  // namespace livecam::test
