#include "relay_options.h"

#include <cmath>
#include <cstdlib>
#include <string_view>

namespace livecam::relay {
namespace {

double parse_seconds(std::string_view option, const char* text, bool zero_allowed) {
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    if (end == text || *end != '\0' || !std::isfinite(value) || value < 0 ||
        (value == 0 && !zero_allowed) || value > 86400)
        throw bad_option(std::string(option) + " wants a number of seconds" +
                         (zero_allowed ? "" : " above 0") + ", not '" + text + "'");
    return value;
}

// Whole milliseconds, at least 1 for any time above 0.
std::chrono::milliseconds to_milliseconds(double seconds) {
    const long long milliseconds = std::llround(seconds * 1000);
    return std::chrono::milliseconds(seconds > 0 && milliseconds == 0 ? 1 : milliseconds);
}

std::size_t parse_count(std::string_view option, const char* text) {
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 1000000)
        throw bad_option(std::string(option) + " wants a whole number from 1 to 1000000, not '" +
                         text + "'");
    return static_cast<std::size_t>(value);
}

}  // namespace

const char* const usage_text =
    "usage: livecam-relay [--listen ADDR] [--stats SECONDS] [--subscription-timeout S]\n"
    "                     [--publisher-timeout S] [--max-actors N] [--max-viewers N]\n"
    "                     [--max-actors-per-source N] [--max-viewers-per-source N]\n"
    "                     [--actor-keys FILE] [--unvalidated-viewers]\n"
    "Forwards livecam video from actors to the viewers that ask for it, on UDP port 3001.\n"
    "  --listen ADDR               IPv4 address to listen on (default 0.0.0.0: all)\n"
    "  --stats SECONDS             print a statistics line this often (default 10, 0: never)\n"
    "  --subscription-timeout S    forget a viewer silent this long (default 30)\n"
    "  --publisher-timeout S       free an actor id whose source is silent this long (default 5)\n"
    "  --max-actors N              actors kept at once (default 64)\n"
    "  --max-viewers N             viewers kept at once (default 1024)\n"
    "  --max-actors-per-source N   actor ids one source address may publish (default 4)\n"
    "  --max-viewers-per-source N  viewers one source address may hold (default 16)\n"
    "  --actor-keys FILE           lines 'ACTOR_ID KEY': only a source that proves the key may\n"
    "                              publish that id; read again on SIGHUP\n"
    "  --unvalidated-viewers       also serve viewers that do not answer the relay's challenge\n"
    "                              (UNSAFE on open networks: video goes to any address named)\n";

relay_options parse_options(int argc, char** argv) {
    relay_options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            options.show_help = true;
            continue;
        }
        if (option == "--unvalidated-viewers") {
            options.unvalidated_viewers = true;
            continue;
        }
        if (i + 1 >= argc)
            throw bad_option("unknown option or missing value: " + std::string(option));
        const char* value = argv[++i];
        if (option == "--listen") {
            if (inet_pton(AF_INET, value, &options.listen_address) != 1)
                throw bad_option(std::string("--listen wants a numeric IPv4 address, not '") +
                                 value + "'");
            options.listen_text = value;
        } else if (option == "--stats") {
            options.stats_interval = to_milliseconds(parse_seconds(option, value, true));
        } else if (option == "--subscription-timeout") {
            options.subscription_timeout = to_milliseconds(parse_seconds(option, value, false));
        } else if (option == "--publisher-timeout") {
            options.publisher_timeout = to_milliseconds(parse_seconds(option, value, false));
        } else if (option == "--max-actors") {
            options.max_actors = parse_count(option, value);
        } else if (option == "--max-viewers") {
            options.max_viewers = parse_count(option, value);
        } else if (option == "--max-actors-per-source") {
            options.max_actors_per_source = parse_count(option, value);
        } else if (option == "--max-viewers-per-source") {
            options.max_viewers_per_source = parse_count(option, value);
        } else if (option == "--actor-keys") {
            options.actor_keys_path = value;
        } else {
            throw bad_option("unknown option: " + std::string(option));
        }
    }
    return options;
}

}  // namespace livecam::relay
