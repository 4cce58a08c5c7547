#pragma once

// The tokens of the relay's challenges: a keyed hash (BLAKE2b, libsodium) of the message
// kind, the endpoint challenged, the actor id and a ten-second time window, under a secret
// drawn when the relay starts. The relay stores nothing for an endpoint it challenges: an
// answer is checked by computing the token again for the current and the previous window, so
// a token is good for 10 to 20 s and only for the endpoint it was sent to.

#include <array>
#include <chrono>
#include <cstdint>
#include <span>

#include "relay_socket.h"
#include "transport/datagram_header.h"

namespace livecam::relay {

using token = std::array<unsigned char, token_size>;

class relay_tokens {
public:
    // Draws the secret. Throws std::runtime_error when libsodium cannot start.
    relay_tokens();

    // The token for a challenge of `kind` sent to `endpoint` about `actor_id` at `now`
    // (a steady-clock time since its epoch).
    token make(message_kind kind, const udp_address& endpoint, std::int32_t actor_id,
               std::chrono::nanoseconds now) const;
    // Whether `answer` is the token of that challenge made now or in the previous window.
    bool matches(std::span<const unsigned char, token_size> answer, message_kind kind,
                 const udp_address& endpoint, std::int32_t actor_id,
                 std::chrono::nanoseconds now) const;

private:
    token make_in_window(message_kind kind, const udp_address& endpoint, std::int32_t actor_id,
                         std::int64_t window) const;

    std::array<unsigned char, 32> secret_;
};

}  // namespace livecam::relay
