#pragma once

// Where a transport test puts its relay, or the plain socket standing in for one, on port 3001.
//
// On Linux each test case has a loopback address of its own, so that cases run in parallel.
// Wine binds a Windows socket to exactly the address asked for only when an interface has that
// address (127.0.0.1 on lo), and any other one to 0.0.0.0, which would take port 3001 from every
// Linux test on the machine. So the Windows build gives every case 127.0.0.1 (the build's
// LIVECAM_TEST_SHARED_RELAY_ADDRESS) and its cases take turns.

#include <string>

namespace livecam::test {

inline std::string relay_address(const std::string& own) {
    const std::string shared = LIVECAM_TEST_SHARED_RELAY_ADDRESS;
    return shared.empty() ? own : shared;
}

}  // namespace livecam::test
