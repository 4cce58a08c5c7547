#pragma once

// The relay's actor keys file: one "ACTOR_ID KEY" a line, '#' to the end of a line is a
// comment, blank lines are fine. A key is one word of any bytes but white space; its bytes are
// the HMAC key with which the actor proves that it may publish the id.

#include <cstdint>
#include <istream>
#include <stdexcept>
#include <string>
#include <vector>

namespace livecam::relay {

struct actor_key {
    std::int32_t actor_id = 0;
    std::string key;
};

struct bad_keys_file : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Keys sorted by actor id. Throws bad_keys_file naming the file, the line and what is wrong,
// never the key itself.
std::vector<actor_key> parse_actor_keys(std::istream& text, const std::string& name);
std::vector<actor_key> read_actor_keys(const std::string& path);

}  // namespace livecam::relay
