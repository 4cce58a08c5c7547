/*
 * Stateless challenge tokens: make and matches both reduce a steady-clock time to a ten-second
 * window number. Each hashes the challenge fields and that window under a per-object secret, and
 * matches accepts the current or the previous window.
 */
#include "relay_tokens.h"

#include <sodium.h>

#include <chrono>

#include "transport/publisher_key.h"

namespace livecam::relay {
namespace {

constexpr std::chrono::seconds window_length{10};

std::int64_t window_of(std::chrono::nanoseconds now) {
    // Integer division counts whole windows: 25 s gives 2, 39.9 s gives 3.
    return now / window_length;
}

}  // namespace

relay_tokens::relay_tokens() {
    start_crypto();
    // A new secret per object, so tokens from an earlier run never match.
    randombytes_buf(secret_.data(), secret_.size());
}

token relay_tokens::make(message_kind kind, const udp_address& endpoint, std::int32_t actor_id,
                         std::chrono::nanoseconds now) const {
    return make_in_window(kind, endpoint, actor_id, window_of(now));
}

bool relay_tokens::matches(std::span<const unsigned char, token_size> answer, message_kind kind,
                           const udp_address& endpoint, std::int32_t actor_id,
                           std::chrono::nanoseconds now) const {
    const std::int64_t window = window_of(now);
    // A token made at 25 s (window 2) still matches at 39 s (window 3) but not from 40 s on.
    for (const std::int64_t candidate : {window, window - 1}) {
        const token expected = make_in_window(kind, endpoint, actor_id, candidate);
        // crypto_verify_16 compares in time that does not depend on where the bytes differ.
        if (crypto_verify_16(expected.data(), answer.data()) == 0) return true;
    }
    return false;
}

token relay_tokens::make_in_window(message_kind kind, const udp_address& endpoint,
                                   std::int32_t actor_id, std::int64_t window) const {
    // Fixed-width fields in a fixed order: kind, address, port, actor id, window.
    std::array<unsigned char, 1 + 4 + 2 + 4 + 8> input{};
    std::size_t at = 0;
    auto put = [&](std::uint64_t value, int bytes) {
        // Low byte first, so a port value of 0x1234 is written as 0x34, 0x12; fixed widths keep
        // one field from running into the next.
        for (int i = 0; i < bytes; ++i) input[at++] = static_cast<unsigned char>(value >> (8 * i));
    };
    put(static_cast<std::uint8_t>(kind), 1);
    put(endpoint.address, 4);
    put(endpoint.port, 2);
    put(static_cast<std::uint32_t>(actor_id), 4);
    put(static_cast<std::uint64_t>(window), 8);
    token out;
    crypto_generichash(out.data(), out.size(), input.data(), input.size(), secret_.data(),
                       secret_.size());
    return out;
}

}  // namespace livecam::relay
