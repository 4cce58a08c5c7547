// A small Windows host of livecam.dll for the cross-platform tests:
//   livecam-cross-host actor RELAY_HOST ACTOR_ID SECONDS
//   livecam-cross-host viewer RELAY_HOST ACTOR_ID VIEWER_ID SECONDS
// Exit codes: 0 done, 1 failed (with a message), 2 bad arguments.

#include <charconv>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "host_modes.h"

namespace {

std::optional<int> whole_number(const char* text) {
    int value = 0;
    const char* end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    if (error != std::errc() || stop != end) return std::nullopt;
    return value;
}

int usage() {
    std::fprintf(stderr,
                 "usage: livecam-cross-host actor RELAY_HOST ACTOR_ID SECONDS\n"
                 "       livecam-cross-host viewer RELAY_HOST ACTOR_ID VIEWER_ID SECONDS\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const bool actor_mode = argc == 5 && std::strcmp(argv[1], "actor") == 0;
    const bool viewer_mode = argc == 6 && std::strcmp(argv[1], "viewer") == 0;
    if (!actor_mode && !viewer_mode) return usage();
    std::optional<int> numbers[3];
    for (int i = 3; i < argc; ++i) {
        numbers[i - 3] = whole_number(argv[i]);
        if (!numbers[i - 3]) return usage();
    }
    const int seconds = *numbers[argc - 4];
    if (seconds <= 0) return usage();
    try {
        if (actor_mode) return livecam::test::run_actor(argv[2], *numbers[0], seconds);
        return livecam::test::run_viewer(argv[2], *numbers[0], *numbers[1], seconds);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "livecam-cross-host: %s\n", error.what());
        return 1;
    }
}
