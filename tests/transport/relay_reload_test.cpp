// The relay's keys file read again on SIGHUP (Linux: Windows has no hang-up signal).

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>

#include "relay_address.h"
#include "support/child_process.h"
#include "support/deadline.h"
#include "support/relay_process.h"

namespace livecam {
namespace {

using test::relay_process;
using test::wait_until;

// The test writes the keys file, starts the relay with it, then rewrites the file twice and sends
// SIGHUP after each write: the file with a keyless line is refused while the old keys stay in
// force, and the good one replaces them.
TEST(RelayProgram, ReadsActorKeysAtStartAndAgainOnHangUp) {
    const std::string keys = test::temporary_path("livecam-relay-keys");
    auto write = [&](const std::string& text) { std::ofstream(keys) << text; };
    // Counts every occurrence by searching again one past each hit, and waits for exactly times
    // matches, so a message printed twice fails the wait rather than passing.
    auto sees = [&](const relay_process& relay, const std::string& text, std::size_t times) {
        return wait_until([&] {
            const std::string output = relay.output();
            std::size_t found = 0;
            for (auto at = output.find(text); at != std::string::npos;
                 at = output.find(text, at + 1))
                ++found;
            return found == times;
        });
    };
    // The comment line, the blank line and the trailing comment are skipped, leaving the lines for
    // 7 and -3: two keys.
    write("# actor key\n7 first-key\n\n-3 other # the second\n");
    relay_process relay(test::relay_address(), {"--actor-keys", keys});
    EXPECT_TRUE(sees(relay, "read 2 actor keys", 1)) << relay.output();

    write("7 first-key\n8\n");
    kill(relay.process().pid(), SIGHUP);
    EXPECT_TRUE(
        sees(relay, "keeping the actor keys in force: " + keys + ":2: actor 8 has no key", 1))
        << relay.output();
    write("7 second-key\n");
    kill(relay.process().pid(), SIGHUP);
    EXPECT_TRUE(sees(relay, "read 1 actor keys", 1)) << relay.output();
    // Neither the current keys nor the replaced or refused ones may ever reach the output.
    for (const char* key : {"first-key", "second-key", "other"})
        EXPECT_EQ(relay.output().find(key), std::string::npos) << "a key was printed";
    EXPECT_TRUE(relay.process().running());
    std::remove(keys.c_str());
}

}  // namespace
}  // namespace livecam
