// livecam-relay: forwards the video fragments of each actor to the viewers that ask for it.

#include <algorithm>
#include <array>
#include <cstdio>
#include <system_error>

#include "forwarding_table.h"
#include "relay_events.h"
#include "relay_options.h"
#include "relay_socket.h"
#include "transport/datagram_header.h"

namespace livecam::relay {
namespace {

constexpr auto housekeeping_interval = std::chrono::milliseconds(200);

void print_stats(const forwarding_table& table, const relay_socket& socket) {
    const relay_counters& c = table.counters();
    std::printf(
        "livecam-relay: actors %zu viewers %zu in %llu out %llu requests %llu notices %llu "
        "dropped malformed %llu unknown-kind %llu foreign-publisher %llu actor-table-full %llu "
        "send-errors %llu\n",
        table.actor_count(), table.viewer_count(), static_cast<unsigned long long>(c.datagrams_in),
        static_cast<unsigned long long>(socket.sent()),
        static_cast<unsigned long long>(c.view_requests),
        static_cast<unsigned long long>(c.reception_notices),
        static_cast<unsigned long long>(c.dropped_malformed),
        static_cast<unsigned long long>(c.dropped_unknown_kind),
        static_cast<unsigned long long>(c.dropped_foreign_publisher),
        static_cast<unsigned long long>(c.dropped_actor_table_full),
        static_cast<unsigned long long>(socket.send_errors()));
    std::fflush(stdout);
}

int run(const relay_options& options) {
    relay_socket socket(options.listen_address, peer_port);
    relay_events events(socket);
    forwarding_table table(options, socket);
    std::printf("livecam-relay: listening on %s:%u\n", options.listen_text.c_str(), peer_port);
    std::fflush(stdout);

    std::array<unsigned char, 2048> buffer;
    received_datagram info;
    auto next_housekeeping = clock::now() + housekeeping_interval;
    auto next_stats = clock::now() + options.stats_interval;
    for (;;) {
        const auto wait =
            std::chrono::duration_cast<std::chrono::milliseconds>(next_housekeeping - clock::now());
        if (!events.wait(std::max(wait, std::chrono::milliseconds(0)))) break;
        // Take what is waiting, then look at the clock again.
        for (int taken = 0; taken < 256 && socket.receive(buffer, info); ++taken)
            table.handle({buffer.data(), info.length}, info, clock::now());

        const auto now = clock::now();
        if (now >= next_housekeeping) {
            table.expire(now);
            next_housekeeping = now + housekeeping_interval;
        }
        if (options.stats_interval.count() > 0 && now >= next_stats) {
            print_stats(table, socket);
            next_stats = now + options.stats_interval;
        }
    }
    std::printf("livecam-relay: stopping\n");
    print_stats(table, socket);
    return 0;
}

}  // namespace
}  // namespace livecam::relay

int main(int argc, char** argv) {
    using namespace livecam::relay;
    relay_options options;
    try {
        options = parse_options(argc, argv);
    } catch (const bad_option& error) {
        std::fprintf(stderr, "livecam-relay: %s\n%s", error.what(), usage_text);
        return 2;
    }
    if (options.show_help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    try {
        return run(options);
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "livecam-relay: %s on %s:%u\n", error.what(),
                     options.listen_text.c_str(), livecam::peer_port);
        return 2;
    }
}
