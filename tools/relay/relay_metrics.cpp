/*
 * Turns the relay's counters into a page in the Prometheus text format, split over two threads.
 * publish, on the forwarding thread, gathers the table and socket figures into a relay_figures and
 * stores each one, through the read function of the matching page entry, into figures_ at the same
 * index. render, on any thread, walks page in that same order, printing HELP and TYPE once for
 * each run of entries with one family and one sample line per entry. The page array fixes both the
 * index of every figure and the order of the lines, and the static_assert ties its length to
 * figure_count.
 */
#include "relay_metrics.h"

#include <initializer_list>
#include <iterator>
#include <string_view>

namespace livecam::relay {
namespace {

// Built on the stack for one publish call; counters is a reference into the table and is only
// valid while publish runs.
struct relay_figures {
    const relay_counters& counters;
    std::uint64_t actors;
    std::uint64_t viewers;
    std::uint64_t sent;
    std::uint64_t bytes_sent;
    std::uint64_t send_errors;
};

// One line of the page. Lines of one family follow each other and share its HELP and TYPE.
struct series {
    std::string_view family;
    std::string_view type;
    std::string_view help;
    std::string_view reason;  // the value of the label "reason"; empty: no label
    // A plain function pointer, which each captureless lambda converts to, lets page be constexpr.
    std::uint64_t (*read)(const relay_figures&);
};

// Shared by the eight drop reasons, which must stay next to each other in page; split apart,
// render would print this family's HELP and TYPE a second time.
constexpr std::string_view dropped = "livecam_relay_datagrams_dropped_total";
constexpr std::string_view dropped_help = "Datagrams the relay received and dropped, by reason.";

// An entry's position is its index in figures_, so entries are added or moved here and nowhere
// else.
constexpr series page[] = {
    {"livecam_relay_datagrams_received_total", "counter", "Datagrams the relay received.", "",
     [](const relay_figures& f) { return f.counters.datagrams_in; }},
    {"livecam_relay_datagrams_forwarded_total", "counter",
     "Datagrams the relay sent: video to viewers, replays and repairs, challenges and repair "
     "requests to publishers.",
     "", [](const relay_figures& f) { return f.sent; }},
    {"livecam_relay_bytes_forwarded_total", "counter", "Bytes of the datagrams the relay sent.", "",
     [](const relay_figures& f) { return f.bytes_sent; }},
    {"livecam_relay_send_errors_total", "counter", "Datagrams the system refused to send.", "",
     [](const relay_figures& f) { return f.send_errors; }},
    {dropped, "counter", dropped_help, "malformed",
     [](const relay_figures& f) { return f.counters.dropped_malformed; }},
    {dropped, "counter", dropped_help, "unknown-kind",
     [](const relay_figures& f) { return f.counters.dropped_unknown_kind; }},
    {dropped, "counter", dropped_help, "foreign-publisher",
     [](const relay_figures& f) { return f.counters.dropped_foreign_publisher; }},
    {dropped, "counter", dropped_help, "actor-table-full",
     [](const relay_figures& f) { return f.counters.dropped_actor_table_full; }},
    {dropped, "counter", dropped_help, "viewer-table-full",
     [](const relay_figures& f) { return f.counters.dropped_viewer_table_full; }},
    {dropped, "counter", dropped_help, "unvalidated",
     [](const relay_figures& f) { return f.counters.dropped_unvalidated; }},
    {dropped, "counter", dropped_help, "per-source-limit",
     [](const relay_figures& f) { return f.counters.dropped_per_source_limit; }},
    {dropped, "counter", dropped_help, "bad-key",
     [](const relay_figures& f) { return f.counters.dropped_bad_key; }},
    {"livecam_relay_actors", "gauge", "Actors the relay holds a publisher for.", "",
     [](const relay_figures& f) { return f.actors; }},
    {"livecam_relay_viewers", "gauge", "Viewer subscriptions the relay holds.", "",
     [](const relay_figures& f) { return f.viewers; }},
    {"livecam_relay_view_requests_total", "counter", "View requests received.", "",
     [](const relay_figures& f) { return f.counters.view_requests; }},
    {"livecam_relay_reception_notices_total", "counter", "Reception notices received.", "",
     [](const relay_figures& f) { return f.counters.reception_notices; }},
    {"livecam_relay_challenges_sent_total", "counter", "Challenges sent to viewers and publishers.",
     "", [](const relay_figures& f) { return f.counters.challenges_sent; }},
    {"livecam_relay_challenges_answered_total", "counter",
     "Challenges answered rightly by viewers and publishers.", "",
     [](const relay_figures& f) { return f.counters.challenges_answered; }},
    {"livecam_relay_repair_requests_total", "counter", "Repair requests received from viewers.", "",
     [](const relay_figures& f) { return f.counters.repair_requests; }},
    {"livecam_relay_fragments_repaired_total", "counter",
     "Fragments sent again to viewers that asked for them.", "",
     [](const relay_figures& f) { return f.counters.fragments_repaired; }},
    {"livecam_relay_repairs_refused_total", "counter",
     "Fragments asked for but not sent again, for want of credit or cache.", "",
     [](const relay_figures& f) { return f.counters.repairs_refused; }},
    {"livecam_relay_resyncs_total", "counter",
     "Replays from the latest key frame asked for by viewers.", "",
     [](const relay_figures& f) { return f.counters.resyncs; }},
    {"livecam_relay_publisher_repair_requests_total", "counter",
     "Repair requests the relay sent to publishers.", "",
     [](const relay_figures& f) { return f.counters.publisher_repair_requests; }},
};
// Adding an entry without raising figure_count, or the other way round, fails to compile.
static_assert(std::size(page) == relay_metrics::figure_count);

}  // namespace

void relay_metrics::publish(const forwarding_table& table, const relay_socket& socket) {
    // The socket's figures come from its own counters, the others from the table.
    const relay_figures figures{table.counters(), table.actor_count(), table.viewer_count(),
                                socket.sent(),    socket.bytes_sent(), socket.send_errors()};
    // Relaxed stores suffice because each figure stands alone and no reader relies on an order
    // between them.
    for (std::size_t i = 0; i < figure_count; ++i)
        figures_[i].store(page[i].read(figures), std::memory_order_relaxed);
}

std::string relay_metrics::render() const {
    std::string text;
    // A size guess that avoids most regrowth; the page may still outgrow it.
    text.reserve(4096);
    const auto add = [&text](std::initializer_list<std::string_view> parts) {
        for (const std::string_view part : parts) text += part;
    };
    // Starts empty so the first entry always prints its header, as no entry has an empty family.
    std::string_view family;
    for (std::size_t i = 0; i < figure_count; ++i) {
        const series& line = page[i];
        if (line.family != family) {
            family = line.family;
            // For the first entry this gives "# HELP livecam_relay_datagrams_received_total
            // Datagrams the relay received." and "# TYPE livecam_relay_datagrams_received_total
            // counter" on two lines.
            add({"# HELP ", family, " ", line.help, "\n# TYPE ", family, " ", line.type, "\n"});
        }
        const std::string value = std::to_string(figures_[i].load(std::memory_order_relaxed));
        // An entry with a reason gives, for a count of 3, the line
        // livecam_relay_datagrams_dropped_total{reason="bad-key"} 3.
        if (line.reason.empty())
            add({family, " ", value, "\n"});
        else
            add({family, "{reason=\"", line.reason, "\"} ", value, "\n"});
    }
    return text;
}

}  // namespace livecam::relay
