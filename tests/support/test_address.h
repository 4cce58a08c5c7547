#pragma once

#include <string>

namespace livecam::test {

// A loopback address of the running test's own, the same on every run: the test's full name
// picks a block of eight in 127.1.0.0 - 127.254.255.255 (hand-picked addresses stay in
// 127.0.x.y) and `host` (1 to 6) an address in the block. Tests running in parallel thus
// keep apart while each relay listens on port 3001. Throws outside a test.
std::string test_address(int host = 1);

// The same for a test known by its name, in test programs that do not run under gtest.
std::string test_address_for(const std::string& test_name, int host = 1);

}  // namespace livecam::test
