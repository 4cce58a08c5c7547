#pragma once

// The MAC with which an actor proves to the relay that it holds its actor id's key: an
// HMAC-SHA-256 (libsodium) under the key's bytes over the relay's publisher challenge.

#include <array>
#include <span>
#include <string_view>

#include "transport/datagram_header.h"

namespace livecam {

using proof_mac = std::array<unsigned char, proof_mac_size>;

// Readies libsodium; throws std::runtime_error when it cannot start. Safe to call again.
void start_crypto();

proof_mac publisher_mac(std::string_view key, std::span<const unsigned char, challenge_size> challenge);

// Compares in constant time.
bool publisher_mac_matches(std::string_view key,
                           std::span<const unsigned char, challenge_size> challenge,
                           std::span<const unsigned char, proof_mac_size> mac);

}  // namespace livecam
