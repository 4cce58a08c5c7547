#pragma once

// Where a transport test puts its relay, or the plain socket standing in for one, on port 3001.
//
// On Linux each test case has loopback addresses of its own (test_address), so that cases run
// in parallel. Wine binds a Windows socket to exactly the address asked for only when an
// interface has that address (127.0.0.1 on lo), and any other one to 0.0.0.0, which would take
// port 3001 from every Linux test on the machine. So the Windows build gives every case
// 127.0.0.1 (the build's LIVECAM_TEST_SHARED_RELAY_ADDRESS) and its cases take turns.

#include <string>

#include "support/test_address.h"

namespace livecam::test {

// Whether this case has addresses of its own besides the relay's (not under Wine).
inline bool has_own_addresses() {
    return std::string(LIVECAM_TEST_SHARED_RELAY_ADDRESS).empty();
}

inline std::string relay_address(int host = 1) {
    return has_own_addresses() ? test_address(host) : LIVECAM_TEST_SHARED_RELAY_ADDRESS;
}

}  // namespace livecam::test
