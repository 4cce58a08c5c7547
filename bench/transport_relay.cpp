// Relay forwarding: datagrams forwarded a second by livecam-relay from one actor to ten
// viewers, against a bare receive-and-send loop doing the same forwarding. Goal: at least 0.8,
// for an actor id without a key and for one guarded by a key. The viewers answer the relay's
// view challenges, and the keyed actor proves its key, as the real endpoints do.
// With its metrics endpoint on and scraped 10 times a second, the relay forwards at least 0.95
// of its rate with the endpoint off (and the same scraper refused).

#include <poll.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.h"
#include "support/deadline.h"
#include "support/http_request.h"
#include "support/relay_process.h"
#include "transport/datagram_header.h"
#include "transport/publisher_key.h"
#include "transport_measure.h"

namespace livecam::bench {
namespace {

constexpr int viewer_count = 10;
constexpr int actor_id = 5;
constexpr auto blast_time = std::chrono::milliseconds(1500);
constexpr std::uint64_t window = 64;  // fragments ahead of the slowest path, to avoid overflow
constexpr const char* actor_key = "bench-key-of-actor-5";

bool is_challenge(const unsigned char* datagram, ssize_t length, message_kind kind) {
    return length == static_cast<ssize_t>(challenge_size) &&
           datagram[0] == static_cast<unsigned char>(kind);
}

// Ten viewer sockets and a thread that counts the video fragments they receive and answers
// the relay's view challenges.
class viewers {
public:
    explicit viewers(const std::string& address) {
        for (int i = 0; i < viewer_count; ++i)
            sockets_.push_back(std::make_unique<plain_socket>(address, 0));
        counter_ = std::thread([this] { count(); });
    }
    ~viewers() {
        stopping_ = true;
        counter_.join();
    }
    std::uint64_t received() const { return received_.load(std::memory_order_relaxed); }
    const std::vector<std::unique_ptr<plain_socket>>& sockets() const { return sockets_; }

private:
    void count() {
        std::array<pollfd, viewer_count> watched;
        for (int i = 0; i < viewer_count; ++i) watched[i] = {sockets_[i]->descriptor(), POLLIN, 0};
        unsigned char buffer[1500];
        while (!stopping_) {
            if (poll(watched.data(), watched.size(), 20) <= 0) continue;
            for (const pollfd& socket : watched) {
                sockaddr_in source{};
                socklen_t size = sizeof source;
                for (ssize_t length;
                     (length = recvfrom(socket.fd, buffer, sizeof buffer, MSG_DONTWAIT,
                                        reinterpret_cast<sockaddr*>(&source), &size)) > 0;
                     size = sizeof source) {
                    if (!is_challenge(buffer, length, message_kind::view_challenge)) {
                        received_.fetch_add(1, std::memory_order_relaxed);
                        continue;
                    }
                    buffer[0] = static_cast<unsigned char>(message_kind::challenge_answer);
                    sendto(socket.fd, buffer, challenge_size, 0,
                           reinterpret_cast<const sockaddr*>(&source), size);
                }
            }
        }
    }

    std::vector<std::unique_ptr<plain_socket>> sockets_;
    std::atomic<std::uint64_t> received_{0};
    std::atomic<bool> stopping_{false};
    std::thread counter_;
};

// Sends non-key fragments of actor 5 to `relay` for blast_time; returns the datagrams the
// viewers got a second, from the first send to the last arrival.
double blast(const plain_socket& actor, const std::string& relay_address, const viewers& watching) {
    const sockaddr_in relay = test::ipv4_endpoint(relay_address, 3001);
    std::vector<unsigned char> datagram(max_datagram_size, 0x41);
    const std::uint64_t before = watching.received();
    std::uint64_t sent = 0;
    const auto start = std::chrono::steady_clock::now();
    for (std::int32_t sequence = 1; seconds_since(start) < blast_time.count() / 1000.0;
         ++sequence) {
        encode_header({0, 0, 1, static_cast<std::uint16_t>(sequence), actor_id},
                      std::span(datagram).first<header_size>());
        // Wait for the slowest path, but not for datagrams that were lost.
        const auto wait_start = std::chrono::steady_clock::now();
        while (sent > window && (sent - window) * viewer_count > watching.received() - before &&
               seconds_since(wait_start) < 0.005)
            std::this_thread::yield();
        if (sendto(actor.descriptor(), datagram.data(), datagram.size(), 0,
                   reinterpret_cast<const sockaddr*>(&relay), sizeof relay) > 0)
            ++sent;
    }
    std::uint64_t last = watching.received();
    auto last_change = std::chrono::steady_clock::now();
    while (seconds_since(last_change) < 0.2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (watching.received() != last) {
            last = watching.received();
            last_change = std::chrono::steady_clock::now();
        }
    }
    return static_cast<double>(last - before) /
           std::chrono::duration<double>(last_change - start).count();
}

void subscribe(const viewers& watching, const std::string& relay_address) {
    std::array<unsigned char, header_size> request;
    encode_header(control_header(message_kind::view_request, actor_id, 1), request);
    const sockaddr_in relay = test::ipv4_endpoint(relay_address, 3001);
    for (const auto& socket : watching.sockets())
        sendto(socket->descriptor(), request.data(), request.size(), 0,
               reinterpret_cast<const sockaddr*>(&relay), sizeof relay);
}

// Answers a publisher challenge waiting on the actor's socket with the proof of the key.
void prove_key(const plain_socket& actor) {
    std::array<unsigned char, publisher_proof_size> proof;
    sockaddr_in relay{};
    socklen_t size = sizeof relay;
    const ssize_t length = recvfrom(actor.descriptor(), proof.data(), proof.size(), MSG_DONTWAIT,
                                    reinterpret_cast<sockaddr*>(&relay), &size);
    if (!is_challenge(proof.data(), length, message_kind::publisher_challenge)) return;
    const proof_mac mac = publisher_mac(actor_key, std::span(proof).first<challenge_size>());
    proof[0] = static_cast<unsigned char>(message_kind::publisher_proof);
    std::copy(mac.begin(), mac.end(), proof.begin() + challenge_size);
    sendto(actor.descriptor(), proof.data(), proof.size(), 0,
           reinterpret_cast<const sockaddr*>(&relay), size);
}

// The port of the relay's metrics endpoint, from the line it prints when it starts.
std::uint16_t metrics_port(const test::relay_process& relay) {
    const std::string output = relay.output();
    const std::string before = "metrics at http://" + relay.address() + ":";
    const auto at = output.find(before);
    if (at == std::string::npos) throw std::runtime_error("no metrics endpoint: " + output);
    return static_cast<std::uint16_t>(
        std::strtoul(output.c_str() + at + before.size(), nullptr, 10));
}

// Asks address:port for /metrics every 100 ms while it lives, as a busy Prometheus would;
// pages() counts the pages that came.
class scraper {
public:
    scraper(const std::string& address, std::uint16_t port) {
        thread_ = std::thread([this, address, port] {
            for (auto next = std::chrono::steady_clock::now(); !stopping_;
                 next += std::chrono::milliseconds(100)) {
                try {
                    if (test::http_request(address, port, "GET", "/metrics").status == 200)
                        ++pages_;
                } catch (const std::runtime_error&) {
                    // refused, or a page missed
                }
                std::this_thread::sleep_until(next);
            }
        });
    }
    ~scraper() {
        stopping_ = true;
        thread_.join();
    }
    int pages() const { return pages_.load(); }

private:
    std::atomic<bool> stopping_{false};
    std::atomic<int> pages_{0};
    std::thread thread_;
};

// Where a scraper asks a relay without a metrics endpoint: nothing listens there.
constexpr std::uint16_t closed_port = 9;

struct relay_setup {
    bool keyed = false;    // actor 5's id is guarded by a key
    bool metrics = false;  // the metrics endpoint is on
    // A scraper runs, refused when the endpoint is off: the bench's own threads then match
    // between the runs with the endpoint off and on, and only the relay's work differs.
    bool scraped = false;
};

double measure_relay(const std::string& address, const std::string& viewer_address,
                     const std::string& actor_address, relay_setup setup, int* pages = nullptr) {
    std::vector<std::string> options{"--stats", "0"};
    const std::string keys = test::temporary_path("livecam-bench-actor-keys");
    if (setup.keyed) {
        std::ofstream(keys) << actor_id << " " << actor_key << "\n";
        options.insert(options.end(), {"--actor-keys", keys});
    }
    if (setup.metrics) options.insert(options.end(), {"--metrics", address + ":0"});
    test::relay_process relay(address, options);
    viewers watching(viewer_address);
    // The relay is ready once a request gets an answer: a fragment sent after it is forwarded.
    plain_socket actor(actor_address, 0);  // the relay pins actor 5 to this source
    std::array<unsigned char, header_size + 1> probe{};
    encode_header({0, 0, 1, 1, actor_id}, std::span(probe).first<header_size>());
    const sockaddr_in to = test::ipv4_endpoint(address, 3001);
    const bool forwarding = test::wait_until(
        [&] {
            subscribe(watching, address);
            if (setup.keyed) prove_key(actor);
            sendto(actor.descriptor(), probe.data(), probe.size(), 0,
                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
            return watching.received() >= viewer_count;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(50));
    std::remove(keys.c_str());
    if (!forwarding) throw std::runtime_error("livecam-relay did not forward");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the probes drain
    std::optional<scraper> scraping;
    if (setup.scraped) scraping.emplace(address, setup.metrics ? metrics_port(relay) : closed_port);
    const double rate = blast(actor, address, watching);
    if (pages != nullptr && scraping) *pages = scraping->pages();
    return rate;
}

double measure_bare() {
    const std::string address = "127.0.3.32";
    viewers watching("127.0.3.33");
    plain_socket bare(address, 3001, 50);
    std::array<sockaddr_in, viewer_count> destinations;
    for (int i = 0; i < viewer_count; ++i)
        destinations[i] = test::ipv4_endpoint("127.0.3.33", watching.sockets()[i]->port());
    std::atomic<bool> stopping{false};
    std::thread loop([&] {
        unsigned char buffer[2048];
        sockaddr_in source{};
        while (!stopping) {
            socklen_t size = sizeof source;
            const ssize_t length = recvfrom(bare.descriptor(), buffer, sizeof buffer, 0,
                                            reinterpret_cast<sockaddr*>(&source), &size);
            if (length <= 0) continue;
            for (const sockaddr_in& viewer : destinations)
                sendto(bare.descriptor(), buffer, static_cast<std::size_t>(length), 0,
                       reinterpret_cast<const sockaddr*>(&viewer), sizeof viewer);
        }
    });
    plain_socket actor("127.0.3.29", 0);
    const double rate = blast(actor, address, watching);
    stopping = true;
    loop.join();
    return rate;
}

}  // namespace
}  // namespace livecam::bench

int main() {
    using namespace livecam::bench;
    double relay = 0;
    double keyed = 0;
    double bare = 0;
    double unserved = 0;  // metrics off, on the same addresses as with them on
    double scraped = 0;
    int pages = 0;
    for (int round = 0; round < 3; ++round) {
        bare = std::max(bare, measure_bare());
        relay = std::max(relay, measure_relay("127.0.3.30", "127.0.3.31", "127.0.3.29", {}));
        keyed = std::max(
            keyed, measure_relay("127.0.15.200", "127.0.15.201", "127.0.15.202", {.keyed = true}));
        // Off and on take turns at going first, so that neither always meets the same load.
        for (const bool metrics : {round % 2 == 0, round % 2 != 0}) {
            int round_pages = 0;
            const double rate = measure_relay("127.0.21.200", "127.0.21.201", "127.0.21.202",
                                              {.metrics = metrics, .scraped = true}, &round_pages);
            if (!metrics) {
                unserved = std::max(unserved, rate);
            } else if (rate > scraped) {
                scraped = rate;
                pages = round_pages;
            }
        }
    }
    std::printf("livecam-relay, 1 actor to %d viewers: %.0f datagrams forwarded/s\n", viewer_count,
                relay);
    std::printf("bare receive-and-send loop:        %.0f datagrams forwarded/s\n", bare);
    std::printf("ratio to anchor: %.2f (goal: at least 0.80)\n", relay / bare);
    std::printf("livecam-relay, 1 keyed actor to %d viewers: %.0f datagrams forwarded/s\n",
                viewer_count, keyed);
    std::printf("  keyed actor, ratio to anchor: %.2f (goal: at least 0.80)\n", keyed / bare);
    std::printf("livecam-relay, metrics off: %.0f datagrams forwarded/s\n", unserved);
    std::printf("livecam-relay, metrics on, %d pages scraped: %.0f datagrams forwarded/s\n", pages,
                scraped);
    std::printf("  metrics on / metrics off: %.3f (goal: at least 0.95)\n", scraped / unserved);
}
