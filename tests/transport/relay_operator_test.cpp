// What an operator of livecam-relay sees: its version, the time on its statistics lines, its
// metrics endpoint, and the reasons it gives for addresses it refuses.

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "loopback_socket.h"
#include "relay_watch.h"
#include "support/deadline.h"
#include "support/environment_variable.h"
#include "support/http_request.h"
#include "support/relay_process.h"
#include "support/test_address.h"
#include "test_frames.h"
#include "transport/sender.h"

namespace livecam {
namespace {

using test::http_request;
using test::make_frame;
using test::relay_process;
using test::wait_until;
using test::watching_receiver;
using namespace std::chrono_literals;

// The port of the relay's metrics endpoint, from the line it prints when it starts.
std::uint16_t metrics_port(const relay_process& relay) {
    const std::string output = relay.output();
    const std::string before = "metrics at http://" + relay.address() + ":";
    const auto at = output.find(before);
    // When the banner is absent the function throws instead of returning a port, and the message
    // carries the whole output so the failure shows what the relay did print.
    if (at == std::string::npos) throw std::runtime_error("no metrics line in: " + output);
    // strtoul reads the digits after the colon and stops at the first non-digit, so
    // "…:40213/metrics" yields 40213.
    return static_cast<std::uint16_t>(
        std::strtoul(output.c_str() + at + before.size(), nullptr, 10));
}

// The value of one series on a metrics page; -1 when the page has no such line.
long long metric(const std::string& page, const std::string& series) {
    // The newline before and space after make this match only a line that begins with exactly this
    // series, so "livecam_relay_actors" never matches a longer name or a "# HELP" line.
    const auto at = page.find("\n" + series + " ");
    if (at == std::string::npos) return -1;
    // The offset skips the series plus the newline and the space, landing on the value:
    // "\nlivecam_relay_actors 1" gives 1.
    return std::strtoll(page.c_str() + at + series.size() + 2, nullptr, 10);
}

// The result is the labelled series name, such as
// livecam_relay_datagrams_dropped_total{reason="malformed"}, which metric() then looks up as a
// whole-line prefix.
std::string dropped(const std::string& reason) {
    return "livecam_relay_datagrams_dropped_total{reason=\"" + reason + "\"}";
}

TEST(RelayProgram, PrintsTheProjectVersion) {
    const auto run = relay_process::run_to_exit({"--version"});
    EXPECT_EQ(run.code, 0);
    // LIVECAM_VERSION is a string literal joined at compile time, and the output must be exactly
    // this one line.
    EXPECT_EQ(run.output, "livecam-relay " LIVECAM_VERSION "\n");
}

// Whether a line starts with a UTC time to the millisecond and the stats line's first field:
// "YYYY-MM-DDTHH:MM:SS.mmmZ livecam-relay: actors ".
bool has_stats_line_shape(const std::string& line) {
    // A 'd' accepts any digit in that position, and every other character must match literally.
    constexpr std::string_view shape = "dddd-dd-ddTdd:dd:dd.dddZ livecam-relay: actors ";
    // Requiring a longer line makes sure something follows the prefix, and it keeps the loop from
    // reading past the end of a short line.
    if (line.size() <= shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == 'd' ? !digit : line[i] != shape[i]) return false;
    }
    return true;
}

// The time is UTC whatever the local time zone (here five and a half hours east).
TEST(RelayProgram, StartsEveryStatsLineWithItsTimeInUtc) {
    // Under the POSIX TZ sign rule "-5:30" means east of UTC. The variable is set before the relay
    // starts, so a relay that stamped local time would be 5½ hours off.
    test::set_environment_variable("TZ", "IST-5:30");
    relay_process relay(test::test_address(), {"--stats", "0.05"});
    std::vector<std::string> lines;
    // The output is re-read on every poll and the list rebuilt from scratch, until at least three
    // stats lines have appeared.
    ASSERT_TRUE(wait_until([&] {
        lines.clear();
        std::istringstream output(relay.output());
        for (std::string line; std::getline(output, line);)
            if (line.find("livecam-relay: actors") != std::string::npos) lines.push_back(line);
        return lines.size() >= 3;
    })) << relay.output();
    const auto now = std::chrono::system_clock::now();
    for (const std::string& line : lines) {
        ASSERT_TRUE(has_stats_line_shape(line)) << line;
        // Fields are read at the fixed offsets of the shape: year 0–3, month 5–6, day 8–9, hour
        // 11–12, minute 14–15 and second 17–18. Milliseconds are ignored.
        const auto number = [&](std::size_t at, std::size_t digits) {
            return std::stoi(line.substr(at, digits));
        };
        const std::chrono::year_month_day date{std::chrono::year(number(0, 4)),
                                               std::chrono::month(number(5, 2)),
                                               std::chrono::day(number(8, 2))};
        const auto stamped = std::chrono::sys_days(date) + std::chrono::hours(number(11, 2)) +
                             std::chrono::minutes(number(14, 2)) +
                             std::chrono::seconds(number(17, 2));
        // A one-hour window allows for the test's own run time but still catches the 5½-hour
        // offset of a local stamp.
        EXPECT_LT(std::chrono::abs(now - stamped), std::chrono::hours(1)) << line;
    }
}

TEST(RelayMetrics, CountWhatPassesAndWhatIsDroppedByReason) {
    // Port 0 lets the system pick a free port, which metrics_port reads back from the banner.
    relay_process relay(test::test_address(), {"--metrics", test::test_address() + ":0"});
    const std::uint16_t port = metrics_port(relay);
    const auto page = [&] { return http_request(relay.address(), port, "GET", "/metrics").body; };
    watching_receiver viewer(1, 7, relay.address());
    // The viewer's view request must be registered before anything is sent. Without this wait the
    // first frame could reach the relay with no one to forward it to.
    ASSERT_TRUE(wait_until([&] { return metric(page(), "livecam_relay_viewers") == 1; }, 10s, 20ms))
        << page();

    sender sending(7, [](std::chrono::milliseconds) {});
    sending.reset_destination(relay.address().c_str());
    const auto key = make_frame(1, 3000, true);
    sending.send_frame(key.data(), static_cast<int>(key.size()));  // 4 datagrams
    ASSERT_TRUE(viewer.wait_frames(1));
    // The page follows the relay's batches: wait for the one that sent the whole frame.
    std::string first;
    ASSERT_TRUE(wait_until([&] {
        first = page();
        // The threshold is the frame's 3000 bytes plus 12 for each of its 4 datagrams.
        return metric(first, "livecam_relay_bytes_forwarded_total") >= 3000 + 4 * 12;
    })) << first;
    EXPECT_EQ(metric(first, "livecam_relay_actors"), 1) << first;
    EXPECT_GE(metric(first, "livecam_relay_datagrams_received_total"), 4) << first;
    EXPECT_GE(metric(first, "livecam_relay_datagrams_forwarded_total"), 4) << first;

    // A stranger's datagrams are dropped and counted by reason; the stream goes on.
    test::loopback_socket stranger(test::test_address(2), 0);
    const auto relay_endpoint = test::loopback_socket::endpoint(relay.address(), 3001);
    // Each kind of junk is sent once, so each drop counter below must read exactly 1.
    stranger.send_to(std::vector<unsigned char>(5, 0), relay_endpoint);     // too short
    stranger.send_to(std::vector<unsigned char>(12, 200), relay_endpoint);  // kind 200
    const auto next = make_frame(2, 900, false);
    sending.send_frame(next.data(), static_cast<int>(next.size()));
    ASSERT_TRUE(viewer.wait_frames(2));
    std::string later;
    ASSERT_TRUE(wait_until([&] {
        later = page();
        // Both drop counters must be set and at least one more datagram forwarded than in the
        // earlier page, which shows the stream went on after the junk.
        return metric(later, dropped("malformed")) == 1 &&
               metric(later, dropped("unknown-kind")) == 1 &&
               metric(later, "livecam_relay_datagrams_forwarded_total") >=
                   metric(first, "livecam_relay_datagrams_forwarded_total") + 1;
    })) << later;
    // Three more received means at least the stranger's two datagrams plus one from the second
    // frame.
    EXPECT_GE(metric(later, "livecam_relay_datagrams_received_total"),
              metric(first, "livecam_relay_datagrams_received_total") + 3);
    EXPECT_GT(metric(later, "livecam_relay_bytes_forwarded_total"),
              metric(first, "livecam_relay_bytes_forwarded_total"));
    // Every other reason must be printed with 0. Because metric() returns -1 for a missing line,
    // this also checks that each labelled series exists.
    for (const char* reason : {"foreign-publisher", "actor-table-full", "viewer-table-full",
                               "unvalidated", "per-source-limit", "bad-key"})
        EXPECT_EQ(metric(later, dropped(reason)), 0) << reason;
    for (const char* family :
         {"livecam_relay_datagrams_received_total", "livecam_relay_datagrams_forwarded_total",
          "livecam_relay_datagrams_dropped_total", "livecam_relay_actors", "livecam_relay_viewers",
          "livecam_relay_bytes_forwarded_total"}) {
        EXPECT_NE(later.find(std::string("# HELP ") + family + " "), std::string::npos) << family;
        // Families ending in _total are expected to be typed as counters and the rest as gauges.
        const char* type = std::string(family).ends_with("_total") ? " counter\n" : " gauge\n";
        EXPECT_NE(later.find(std::string("# TYPE ") + family + type), std::string::npos) << family;
    }
}

struct endpoint_case {
    const char* method;
    const char* target;
    std::size_t padding;  // bytes added to the request's header
    unsigned status;      // 0: no answer, the connection is closed
};

TEST(RelayMetrics, AnswerOnlyGetOfMetricsAndBoundTheirClients) {
    relay_process relay(test::test_address(), {"--metrics", test::test_address() + ":0"});
    const std::uint16_t port = metrics_port(relay);
    // The 6000-byte padding is still answered, while 20000 bytes gets the connection closed
    // without a status, so the header limit lies between the two.
    const endpoint_case cases[] = {
        {"GET", "/metrics", 0, 200},    {"GET", "/metrics?name=x", 0, 200},
        {"GET", "/", 0, 404},           {"GET", "/metrics/more", 0, 404},
        {"POST", "/metrics", 0, 405},   {"DELETE", "/metrics", 0, 405},
        {"GET", "/metrics", 6000, 200}, {"GET", "/metrics", 20000, 0},
    };
    for (const endpoint_case& request : cases) {
        SCOPED_TRACE(std::string(request.method) + " " + request.target + " padded by " +
                     std::to_string(request.padding));
        try {
            const auto answer = http_request(relay.address(), port, request.method, request.target,
                                             request.padding);
            EXPECT_EQ(answer.status, request.status);
            if (answer.status == 200) {
                EXPECT_NE(answer.body.find("# TYPE livecam_relay_actors gauge\n"),
                          std::string::npos);
            }
        } catch (const std::runtime_error& error) {
            // http_request throws when no answer comes, which is accepted only for cases expecting
            // status 0.
            EXPECT_EQ(request.status, 0u) << error.what();
        }
    }

    // Clients past the bound are closed at once, until one of those held leaves.
    boost::asio::io_context context;
    const boost::asio::ip::tcp::endpoint server(boost::asio::ip::make_address_v4(relay.address()),
                                                port);
    std::vector<boost::asio::ip::tcp::socket> held;
    // These sockets connect and never send. With 16 held open, the next request must fail.
    for (int i = 0; i < 16; ++i) {
        held.emplace_back(context);
        held.back().connect(server);
    }
    EXPECT_THROW(http_request(relay.address(), port, "GET", "/metrics"), std::runtime_error);
    // Destroying the socket closes one held connection. The relay may notice only later, so the
    // request is retried for up to 10 s.
    held.pop_back();
    EXPECT_TRUE(wait_until(
        [&] {
            try {
                return http_request(relay.address(), port, "GET", "/metrics").status == 200;
            } catch (const std::runtime_error&) {
                return false;
            }
        },
        10s, 20ms));
}

struct refused_option {
    const char* option;
    const char* value;
    const char* reason;
};

TEST(RelayProgram, RefusesIPv6AndPortsWhereItTakesAnIPv4AddressSayingWhy) {
    const refused_option cases[] = {
        {"--listen", "::1", "IPv6 is not supported (IPv4 and port 3001 only)"},
        {"--listen", "[::1]", "IPv6 is not supported (IPv4 and port 3001 only)"},
        {"--listen", "127.0.21.5:3001", "without a port (IPv4 and port 3001 only)"},
        {"--metrics", "[::1]:9464", "IPv6 is not supported"},
        {"--metrics", "::1", "IPv6 is not supported"},
        {"--metrics", "127.0.21.5", "such as 127.0.0.1:9464"},
        {"--metrics", "127.0.21.5:65536", "from 0 to 65535"},
        {"--metrics", "127.0.21.5:", "from 0 to 65535"},
        {"--metrics", "localhost:9464", "a numeric IPv4 address"},
    };
    for (const refused_option& refused : cases) {
        SCOPED_TRACE(std::string(refused.option) + " " + refused.value);
        // Each run passes a single refused option and expects exit code 2. The message must name
        // the option with "wants", give the reason, and quote the value.
        const auto run = relay_process::run_to_exit({refused.option, refused.value});
        EXPECT_EQ(run.code, 2);
        EXPECT_NE(run.output.find(std::string("livecam-relay: ") + refused.option + " wants"),
                  std::string::npos)
            << run.output;
        EXPECT_NE(run.output.find(refused.reason), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(std::string("'") + refused.value + "'"), std::string::npos)
            << run.output;
    }
}

}  // namespace
}  // namespace livecam
