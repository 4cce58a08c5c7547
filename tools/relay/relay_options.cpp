/*
 * Turns the command line into relay_options, checking each value as it arrives and throwing
 * bad_option with a message that names the option and the text refused. parse_options walks argv
 * once: three flags stand alone, and every other option takes the next argument as its value and
 * passes it to a parser for seconds, counts or addresses. A later repeat of an option overwrites
 * the earlier value. Help and version only set flags, so main acts on them only after the whole
 * line has parsed without error.
 */
#include "relay_options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace livecam::relay {
namespace {

// The end check refuses trailing text such as "5s" and an empty value; isfinite refuses "inf" and
// "nan"; the upper bound is 86400 s. Exponents pass: "1e1" gives 10.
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
    // Rounded to the nearest millisecond: 2.5 s gives 2500; 0.0004 s rounds to 0 and is raised to
    // 1, so a positive time never becomes 0, which for --stats would mean no stats at all.
    const long long milliseconds = std::llround(seconds * 1000);
    return std::chrono::milliseconds(seconds > 0 && milliseconds == 0 ? 1 : milliseconds);
}

std::size_t parse_count(std::string_view option, const char* text) {
    char* end = nullptr;
    // A value beyond long long clamps to LLONG_MAX and is then refused by the upper bound; a sign
    // or trailing text is refused too.
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || *end != '\0' || value < 1 || value > 1000000)
        throw bad_option(std::string(option) + " wants a whole number from 1 to 1000000, not '" +
                         text + "'");
    return static_cast<std::size_t>(value);
}

// An IPv6 address has several colons and may stand in brackets.
bool looks_like_ipv6(std::string_view text) {
    return text.starts_with('[') || std::count(text.begin(), text.end(), ':') > 1;
}

in_addr parse_listen_address(const std::string& text) {
    const auto refuse = [&](const char* why) {
        return bad_option("--listen wants a numeric IPv4 address" + std::string(why) + ", not '" +
                          text + "'");
    };
    if (looks_like_ipv6(text)) throw refuse(": IPv6 is not supported (IPv4 and port 3001 only)");
    // One colon left means an address with a port, and the relay listens on its fixed port only.
    if (text.find(':') != std::string::npos)
        throw refuse(" without a port (IPv4 and port 3001 only)");
    in_addr address{};
    // inet_pton returns 1 only for a full dotted quad, so names such as "localhost" are refused.
    if (inet_pton(AF_INET, text.c_str(), &address) != 1) throw refuse("");
    return address;
}

// ADDR:PORT, a numeric IPv4 address and a TCP port.
void parse_metrics_endpoint(const std::string& text, relay_options& options) {
    const auto refuse = [&](const char* why) {
        return bad_option("--metrics wants ADDR:PORT, a numeric IPv4 address and a port" +
                          std::string(why) + ", not '" + text + "'");
    };
    if (looks_like_ipv6(text)) throw refuse(" (IPv6 is not supported)");
    // IPv6 forms were refused above, so this first colon separates the address from the port.
    const auto colon = text.find(':');
    if (colon == std::string::npos) throw refuse(" such as 127.0.0.1:9464");
    const std::string address = text.substr(0, colon);
    // Written straight into options; when it fails the exception ends the whole parse, so a
    // half-set endpoint is never used.
    if (inet_pton(AF_INET, address.c_str(), &options.metrics_address) != 1) throw refuse("");
    const char* port_start = text.c_str() + colon + 1;
    const char* port_end = text.c_str() + text.size();
    // Parsing into std::uint16_t makes 65536 and larger out of range; a sign or trailing text
    // leaves end short of port_end.
    const auto [end, error] = std::from_chars(port_start, port_end, options.metrics_port);
    if (port_start == port_end || end != port_end || error != std::errc())
        throw refuse(" from 0 to 65535");
    // Set only after both halves parsed, so serve_metrics is true just when the endpoint is
    // complete.
    options.serve_metrics = true;
    options.metrics_text = text;
}

}  // namespace

// The printed port 3001 and the defaults are plain text here; they are kept in step with
// relay_options by hand.
const char* const usage_text =
    "usage: livecam-relay [--listen ADDR] [--stats SECONDS] [--subscription-timeout S]\n"
    "                     [--publisher-timeout S] [--max-actors N] [--max-viewers N]\n"
    "                     [--max-actors-per-source N] [--max-viewers-per-source N]\n"
    "                     [--actor-keys FILE] [--unvalidated-viewers]\n"
    "                     [--metrics ADDR:PORT] [--version]\n"
    "Forwards livecam video from actors to the viewers that ask for it, on UDP port 3001.\n"
    "  --listen ADDR               IPv4 address to listen on (default 0.0.0.0: all)\n"
    "  --stats SECONDS             print a statistics line, timed in UTC, this often\n"
    "                              (default 10, 0: never)\n"
    "  --subscription-timeout S    forget a viewer silent this long (default 30)\n"
    "  --publisher-timeout S       free an actor id whose source is silent this long (default 5)\n"
    "  --max-actors N              actors kept at once (default 64)\n"
    "  --max-viewers N             viewers kept at once (default 1024)\n"
    "  --max-actors-per-source N   actor ids one source address may publish (default 4)\n"
    "  --max-viewers-per-source N  viewers one source address may hold (default 16)\n"
    "  --actor-keys FILE           lines 'ACTOR_ID KEY': only a source that proves the key may\n"
    "                              publish that id; read again on SIGHUP\n"
    "  --unvalidated-viewers       also serve viewers that do not answer the relay's challenge\n"
    "                              (UNSAFE on open networks: video goes to any address named)\n"
    "  --metrics ADDR:PORT         serve Prometheus metrics over HTTP at /metrics on this TCP\n"
    "                              address (port 0: one the system picks; off by default)\n"
    "  --version                   print the version and exit\n";

relay_options parse_options(int argc, char** argv) {
    relay_options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        // Help does not stop the walk, so a bad option later on the line still throws.
        if (option == "--help" || option == "-h") {
            options.show_help = true;
            continue;
        }
        if (option == "--version") {
            options.show_version = true;
            continue;
        }
        if (option == "--unvalidated-viewers") {
            options.unvalidated_viewers = true;
            continue;
        }
        // A value-taking option with nothing after it reaches here as well as an unknown last
        // word, hence the joint message.
        if (i + 1 >= argc)
            throw bad_option("unknown option or missing value: " + std::string(option));
        // Taken without looking at it: "--listen --stats" makes "--stats" the listen address,
        // which its parser then refuses.
        const char* value = argv[++i];
        if (option == "--listen") {
            options.listen_address = parse_listen_address(value);
            // Kept as typed, for the start-up line and error messages.
            options.listen_text = value;
        } else if (option == "--metrics") {
            parse_metrics_endpoint(value, options);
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
            // Not read here; main reads the file after parsing, so a bad file gives its own
            // message.
            options.actor_keys_path = value;
        } else {
            throw bad_option("unknown option: " + std::string(option));
        }
    }
    return options;
}

}  // namespace livecam::relay
