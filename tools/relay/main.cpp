// livecam-relay: forwards the video fragments of each actor to the viewers that ask for it.

#include <algorithm>
#include <array>
#include <boost/system/system_error.hpp>
#include <cstdio>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

#include "actor_keys.h"
#include "forwarding_table.h"
#include "metrics_server.h"
#include "relay_events.h"
#include "relay_metrics.h"
#include "relay_options.h"
#include "relay_socket.h"
#include "transport/datagram_header.h"
#include "utc_timestamp.h"

namespace livecam::relay {
namespace {

// table.expire runs at most this often rather than after every batch, and the loop never sleeps
// longer than this even when no repair is due.
constexpr auto housekeeping_interval = std::chrono::milliseconds(200);

// The %llu fields and the argument list pair up one for one, so a counter is added in both places
// at the same position; the lambda n widens each std::uint64_t to unsigned long long so %llu fits
// on every platform.
void print_stats(const forwarding_table& table, const relay_socket& socket) {
    const relay_counters& c = table.counters();
    auto n = [](std::uint64_t value) { return static_cast<unsigned long long>(value); };
    std::printf(
        "%s livecam-relay: actors %zu viewers %zu in %llu out %llu requests %llu notices %llu "
        "challenges %llu answered %llu dropped malformed %llu unknown-kind %llu "
        "foreign-publisher %llu actor-table-full %llu viewer-table-full %llu unvalidated %llu "
        "per-source-limit %llu bad-key %llu send-errors %llu repairs %llu repaired %llu "
        "repair-refused %llu resyncs %llu asked-publisher %llu\n",
        utc_timestamp(std::chrono::system_clock::now()).c_str(), table.actor_count(),
        table.viewer_count(), n(c.datagrams_in), n(socket.sent()), n(c.view_requests),
        n(c.reception_notices), n(c.challenges_sent), n(c.challenges_answered),
        n(c.dropped_malformed), n(c.dropped_unknown_kind), n(c.dropped_foreign_publisher),
        n(c.dropped_actor_table_full), n(c.dropped_viewer_table_full), n(c.dropped_unvalidated),
        n(c.dropped_per_source_limit), n(c.dropped_bad_key), n(socket.send_errors()),
        n(c.repair_requests), n(c.fragments_repaired), n(c.repairs_refused), n(c.resyncs),
        n(c.publisher_repair_requests));
    // stdout is fully buffered when it is a pipe or a file, so without the flush a line could stay
    // unseen until many more lines pile up.
    std::fflush(stdout);
}

// At a reload a bad file leaves the keys in force as they are.
void reload_actor_keys(const relay_options& options, forwarding_table& table) {
    // An empty path means no keys file was named, so a reload has nothing to read.
    if (options.actor_keys_path.empty()) return;
    try {
        // Reading into a local first means set_actor_keys is reached only after the whole file
        // parsed; a bad_keys_file thrown here skips it.
        auto keys = read_actor_keys(options.actor_keys_path);
        // Counted before the move, since keys is left moved-from afterwards.
        const std::size_t count = keys.size();
        table.set_actor_keys(std::move(keys));
        std::printf("livecam-relay: read %zu actor keys\n", count);
    } catch (const bad_keys_file& error) {
        std::printf("livecam-relay: keeping the actor keys in force: %s\n", error.what());
    }
    std::fflush(stdout);
}

// Throws boost::system::system_error that names the address when it cannot listen there.
std::unique_ptr<metrics_server> serve_metrics(const relay_options& options,
                                              const relay_metrics& metrics) {
    try {
        // A listener named by its port 0 still works: the message below takes the port from the
        // server, not from options.
        auto server = std::make_unique<metrics_server>(options.metrics_address,
                                                       options.metrics_port, metrics);
        char address[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &options.metrics_address, address, sizeof address);
        std::printf("livecam-relay: metrics at http://%s:%u/metrics\n", address, server->port());
        return server;
    } catch (const boost::system::system_error& error) {
        // The error code is kept and only the text gains the ADDR:PORT as typed, so main's boost
        // handler prints both and exits with 2.
        throw boost::system::system_error(error.code(),
                                          "cannot serve metrics on " + options.metrics_text);
    }
}

int run(const relay_options& options, std::vector<actor_key> keys) {
    // A std::system_error from the socket or from relay_events reaches main, which prints it with
    // the listen address.
    relay_socket socket(options.listen_address, peer_port);
    relay_events events(socket);
    forwarding_table table(options, socket);
    // The metrics thread reads the figures the forwarding thread publishes after each batch.
    std::unique_ptr<relay_metrics> metrics;
    std::unique_ptr<metrics_server> server;
    if (options.serve_metrics) {
        metrics = std::make_unique<relay_metrics>();
        // Published once before the server starts, so a scrape that arrives before the first batch
        // sees real figures rather than zeros.
        metrics->publish(table, socket);
        server = serve_metrics(options, *metrics);
    }
    // Counted before the move, as keys is moved-from afterwards.
    const std::size_t key_count = keys.size();
    table.set_actor_keys(std::move(keys));
    if (!options.actor_keys_path.empty())
        std::printf("livecam-relay: read %zu actor keys\n", key_count);
    if (options.unvalidated_viewers)
        std::printf("livecam-relay: serving viewers that do not answer challenges (unsafe on "
                    "open networks)\n");
    std::printf("livecam-relay: listening on %s:%u\n", options.listen_text.c_str(), peer_port);
    std::fflush(stdout);

    std::array<unsigned char, 2048> buffer;
    received_datagram info;
    auto next_housekeeping = clock::now() + housekeeping_interval;
    auto next_stats = clock::now() + options.stats_interval;
    for (;;) {
        // With no repair deadline the loop wakes for housekeeping alone; otherwise it wakes for
        // whichever comes first.
        const auto repair_due = table.next_deadline();
        const auto wake = repair_due ? std::min(*repair_due, next_housekeeping) : next_housekeeping;
        // Rounded up so the wait never ends a fraction of a millisecond early and spins: 0.3 ms
        // left becomes 1 ms, not 0. An overdue wake gives a negative value, clamped to 0 below.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(wake - clock::now());
        const relay_event event = events.wait(std::max(wait, std::chrono::milliseconds(0)));
        if (event == relay_event::stop) break;
        // After a reload the socket is still drained, so a reload never costs a batch.
        if (event == relay_event::reload) reload_actor_keys(options, table);
        // Take what is waiting, then look at the clock again.
        for (int taken = 0; taken < 256 && socket.receive(buffer, info); ++taken)
            table.handle({buffer.data(), info.length}, info, clock::now());

        // At most 256 datagrams are taken per wake, so a steady flood cannot keep poll, expire and
        // the stats from running; the clock is read once so all three share the same now.
        const auto now = clock::now();
        // Called every turn, since a repair deadline can fall well before the next housekeeping.
        table.poll(now);
        if (now >= next_housekeeping) {
            table.expire(now);
            // Counted from now rather than from the old deadline, so a late turn does not trigger
            // a burst of catch-up runs.
            next_housekeeping = now + housekeeping_interval;
        }
        // The metrics thread sees figures at most one batch old.
        if (metrics) metrics->publish(table, socket);
        // An interval of 0 means no stats lines at all, not a line on every turn.
        if (options.stats_interval.count() > 0 && now >= next_stats) {
            print_stats(table, socket);
            next_stats = now + options.stats_interval;
        }
    }
    std::printf("livecam-relay: stopping\n");
    // A last stats line, so the totals up to the stop are always printed.
    print_stats(table, socket);
    return 0;
}

}  // namespace
}  // namespace livecam::relay

// Exits with 2 on a bad option, an unreadable keys file or a failure to listen, and with 0 after
// help, version or a stop.
int main(int argc, char** argv) {
    using namespace livecam::relay;
    relay_options options;
    try {
        options = parse_options(argc, argv);
    } catch (const bad_option& error) {
        std::fprintf(stderr, "livecam-relay: %s\n%s", error.what(), usage_text);
        return 2;
    }
    // Checked after the whole line parsed, so a bad option elsewhere still gives the error and
    // usage on stderr; help wins over version when both are given.
    if (options.show_help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    if (options.show_version) {
        std::puts("livecam-relay " LIVECAM_VERSION);
        return 0;
    }
    std::vector<actor_key> keys;
    try {
        // Unlike a reload, a bad keys file at start-up ends the program before any socket is
        // opened.
        if (!options.actor_keys_path.empty()) keys = read_actor_keys(options.actor_keys_path);
    } catch (const bad_keys_file& error) {
        std::fprintf(stderr, "livecam-relay: %s\n", error.what());
        return 2;
    }
    try {
        return run(options, std::move(keys));
    } catch (const std::system_error& error) {
        std::fprintf(stderr, "livecam-relay: %s on %s:%u\n", error.what(),
                     options.listen_text.c_str(), livecam::peer_port);
        return 2;
    } catch (const boost::system::system_error& error) {
        std::fprintf(stderr, "livecam-relay: %s\n", error.what());
        return 2;
    }
}
