/*
 * Turns the demo's arguments into an options value, or into a message that says what is wrong. An
 * optional first word, "send" or "view", picks the mode. The other arguments are read as flag and
 * value pairs, and each flag is checked against the mode. The flags a mode requires are checked
 * only after every argument has been read. The usage text printed with such a message is defined
 * here too.
 */
#include "options.h"

#include <charconv>

namespace demo {

const char* const usage =
    "usage:\n"
    "  livecam-demo [--device I] [--low-latency] [COMMON]\n"
    "      a relay, an actor and a viewer on this machine (127.0.0.1), side by side\n"
    "  livecam-demo send --relay HOST --id N [--device I] [--low-latency] [COMMON]\n"
    "  livecam-demo view --relay HOST --actor N [--id M] [COMMON]\n"
    "COMMON: --seconds S (quit after S seconds), --screenshot FILE.png (saved at the end)\n"
    "keys: n next camera, s sending on/off, v local view on/off, q quit\n";

namespace {

// Succeeds only when the whole text is a decimal int. "12" passes, "12x" stops early, and "" or
// "+3" make from_chars report an error.
bool parse_int(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end;
}

// The same whole-text rule for a floating value, which must also be above zero. "0.5" passes; "0"
// and "-1" fail.
bool parse_seconds(const std::string& text, double& value) {
    const char* end = text.data() + text.size();
    auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && value > 0;
}

parse_result failure(std::string message) {
    return {std::nullopt, std::move(message)};
}

}  // namespace

parse_result parse_options(const std::vector<std::string>& arguments) {
    options result;
    std::size_t next = 0;
    if (next < arguments.size() && arguments[next] == "send") {
        result.mode = mode::send;
        ++next;
    } else if (next < arguments.size() && arguments[next] == "view") {
        result.mode = mode::view;
        // In view mode --id is the viewer's own id, so its default here is 2 rather than the 1
        // that options starts with.
        result.id = 2;
        ++next;
    }
    bool has_relay = false, has_id = false, has_actor = false;
    for (; next < arguments.size(); ++next) {
        const std::string& name = arguments[next];
        // This is the only flag without a value. In view mode it falls through to the check below
        // and is refused there as unknown.
        if (name == "--low-latency" && result.mode != mode::view) {
            result.low_latency = true;
            continue;
        }
        // --relay and --id are taken only outside loopback, --device only outside view, and
        // --actor only in view. A flag given in a mode that does not take it counts as unknown.
        const bool known =
            name == "--seconds" || name == "--screenshot" ||
            (name == "--device" && result.mode != mode::view) ||
            ((name == "--relay" || name == "--id") && result.mode != mode::loopback) ||
            (name == "--actor" && result.mode == mode::view);
        if (!known) return failure("unknown argument here: " + name);
        // Every remaining flag takes the next word as its value, so a flag given as the last word
        // fails here instead of reading past the end.
        if (next + 1 >= arguments.size()) return failure("missing value after " + name);
        const std::string& value = arguments[++next];
        if (name == "--relay") {
            if (value.empty()) return failure("--relay needs a host");
            result.relay = value;
            has_relay = true;
        } else if (name == "--id") {
            if (!parse_int(value, result.id)) return failure("--id needs an integer: " + value);
            has_id = true;
        } else if (name == "--actor") {
            if (!parse_int(value, result.actor))
                return failure("--actor needs an integer: " + value);
            has_actor = true;
        } else if (name == "--device") {
            if (!parse_int(value, result.device) || result.device < 0)
                return failure("--device needs an index from 0: " + value);
        } else if (name == "--seconds") {
            if (!parse_seconds(value, result.seconds))
                return failure("--seconds needs a positive number: " + value);
        } else {
            if (value.empty()) return failure("--screenshot needs a file name");
            result.screenshot_path = value;
        }
    }
    // Required flags are checked after the loop, so flags may come in any order. A repeated flag
    // keeps its last value.
    if (result.mode != mode::loopback && !has_relay) return failure("--relay HOST is required");
    if (result.mode == mode::send && !has_id) return failure("--id N is required");
    if (result.mode == mode::view && !has_actor) return failure("--actor N is required");
    return {result, {}};
}

}  // namespace demo
