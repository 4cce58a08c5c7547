// livecam-demo: a small host application of the livecam library. With no arguments it runs
// a relay, an actor and a viewer on this machine and shows the local and the remote picture
// side by side; "send" and "view" run the two halves apart against any livecam-relay.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "demo_session.h"
#include "options.h"

namespace {

volatile std::sig_atomic_t interrupted = 0;

void on_signal(int) {
    interrupted = 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
        std::fputs(demo::usage, stdout);
        return 0;
    }
    const demo::parse_result parsed = demo::parse_options(arguments);
    if (!parsed.options) {
        std::fprintf(stderr, "livecam-demo: %s\n%s", parsed.error.c_str(), demo::usage);
        return 2;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
    // The test camera is offered after the real ones, so a machine without a camera works.
    setenv("LIVECAM_TEST_CAMERA", "Test camera", 0);
    try {
        demo::run_session(*parsed.options, interrupted);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "livecam-demo: %s\n", error.what());
        return 1;
    }
}
