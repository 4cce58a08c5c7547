/*
 * Computes and checks the HMAC-SHA-256 an actor sends over the 28-byte publisher challenge, using
 * libsodium's streaming HMAC; publisher_mac_matches recomputes the MAC and compares it, and
 * start_crypto readies libsodium for both.
 */
#include "transport/publisher_key.h"

#include <sodium.h>

#include <stdexcept>

namespace livecam {

void start_crypto() {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot start");
}

proof_mac publisher_mac(std::string_view key,
                        std::span<const unsigned char, challenge_size> challenge) {
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, reinterpret_cast<const unsigned char*>(key.data()),
                                key.size());
    crypto_auth_hmacsha256_update(&state, challenge.data(), challenge.size());
    proof_mac mac;
    crypto_auth_hmacsha256_final(&state, mac.data());
    // Wipes the keyed state so that material derived from the key does not stay on the stack.
    sodium_memzero(&state, sizeof state);
    return mac;
}

bool publisher_mac_matches(std::string_view key,
                           std::span<const unsigned char, challenge_size> challenge,
                           std::span<const unsigned char, proof_mac_size> mac) {
    const proof_mac expected = publisher_mac(key, challenge);
    return crypto_verify_32(expected.data(), mac.data()) == 0;
}

}  // namespace livecam
