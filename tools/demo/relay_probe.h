#pragma once

// A quick check that a relay listens on UDP port 3001 of a host, before the demo relies on
// it. UDP has no handshake: a refusal (ICMP port unreachable) shows that nothing listens,
// silence is taken as a relay that is there.

#include <optional>
#include <string>

namespace demo {

// Empty when the relay may be reached; otherwise what is wrong, in words.
std::optional<std::string> relay_problem(const std::string& host);

}  // namespace demo
