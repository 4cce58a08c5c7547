/*
 * Relays UDP datagrams between clients and a target while injecting faults. udp_pump owns both
 * sockets and a poll loop: it asks its stage how long to wait, hands it each datagram, and sends
 * on what the stage passes. udp_impairment's stage applies a fixed cycle of actions to client
 * datagrams and holds at most one to swap with the next. udp_random_impairment's stage draws
 * drops, bursts, duplicates, jitter and reordering from one seeded generator per way, and parks
 * delayed datagrams in preallocated slots ordered by due time. Each stage runs on its own worker
 * thread, which is stopped through stopping_ and joined on destruction.
 */
#include "support/udp_impairment.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>

#include "support/ipv4_endpoint.h"
#include "transport/datagram_header.h"

namespace livecam::test {
namespace {

// Opens a UDP socket bound to local. When the bind fails, the descriptor is closed before
// throwing, and the error text is read first because close may change errno.
int bound_socket(const sockaddr_in& local) {
    const int descriptor = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0) throw std::runtime_error("socket failed");
    if (bind(descriptor, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        const std::string error = std::strerror(errno);
        close(descriptor);
        throw std::runtime_error("udp_impairment cannot bind: " + error);
    }
    return descriptor;
}

}  // namespace

udp_pump::udp_pump(const std::string& listen_address, std::uint16_t port,
                   const std::string& target_address, std::uint16_t target_port) {
    client_side_ = bound_socket(ipv4_endpoint(listen_address, port));
    try {
        // Toward the target from the listening address, any port.
        target_side_ = bound_socket(ipv4_endpoint(listen_address, 0));
        const sockaddr_in target = ipv4_endpoint(target_address, target_port);
        // Connecting the UDP socket fixes its peer, so recv on it takes only the target's
        // datagrams and send needs no address.
        if (connect(target_side_, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0)
            throw std::runtime_error("udp_impairment cannot reach its target");
    } catch (...) {
        // A failure after the client socket opened closes it, and closes target_side_ only if that
        // was opened, since it starts at -1.
        close(client_side_);
        if (target_side_ >= 0) close(target_side_);
        throw;
    }
}

udp_pump::~udp_pump() {
    close(client_side_);
    close(target_side_);
}

void udp_pump::run(const std::atomic<bool>& stopping, const handlers& stage) {
    std::array<unsigned char, 65536> buffer;
    std::array<pollfd, 2> watched{pollfd{client_side_, POLLIN, 0}, pollfd{target_side_, POLLIN, 0}};
    while (!stopping) {
        // A timeout and a poll error both call quiet; the loop then checks stopping again, so a
        // stop takes effect within one before_wait() interval.
        if (poll(watched.data(), watched.size(), stage.before_wait()) <= 0) {
            stage.quiet();
            continue;
        }
        if (watched[0].revents & POLLIN) {
            // recvfrom overwrites client_ with each sender, so replies go to whichever client sent
            // last; a failed receive is skipped, but a zero-length datagram is still taken.
            socklen_t size = sizeof client_;
            const ssize_t length = recvfrom(client_side_, buffer.data(), buffer.size(), 0,
                                            reinterpret_cast<sockaddr*>(&client_), &size);
            if (length >= 0) {
                have_client_ = true;
                stage.take(true, buffer.data(), static_cast<std::size_t>(length));
            }
        }
        if (watched[1].revents & POLLIN) {
            const ssize_t length = recv(target_side_, buffer.data(), buffer.size(), 0);
            if (length >= 0) stage.take(false, buffer.data(), static_cast<std::size_t>(length));
        }
    }
}

bool udp_pump::pass_on(bool toward_target, const unsigned char* data, std::size_t length) const {
    if (toward_target) return send(target_side_, data, length, 0) >= 0;
    return have_client_ && sendto(client_side_, data, length, 0,
                                  reinterpret_cast<const sockaddr*>(&client_), sizeof client_) >= 0;
}

udp_impairment::udp_impairment(const std::string& listen_address, std::uint16_t port,
                               const std::string& target_address, std::uint16_t target_port,
                               impairment_pattern pattern)
    : pump_(listen_address, port, target_address, target_port), pattern_(std::move(pattern)) {
    // The worker starts only after pump_ and pattern_ are built, so run() never sees them half
    // made.
    worker_ = std::thread([this] { run(); });
}

udp_impairment::~udp_impairment() {
    stopping_ = true;
    worker_.join();
}

void udp_impairment::run() {
    std::vector<unsigned char> held;
    bool holding = false;
    std::size_t step = 0;
    auto forward = [&](const unsigned char* data, std::size_t length) {
        if (pump_.pass_on(true, data, length)) ++forwarded_;
    };
    auto send_held = [&] {
        if (holding) {
            forward(held.data(), held.size());
            ++settled_;
        }
        holding = false;
    };
    // Replies from the target pass untouched; a client's datagrams meet the pattern.
    auto take = [&](bool toward_target, const unsigned char* data, std::size_t length) {
        if (!toward_target) {
            pump_.pass_on(false, data, length);
            return;
        }
        // An empty pattern passes everything; otherwise the steps repeat. With steps {pass, hold},
        // datagram 1 goes out, 2 is held, and then 3 is forwarded and releases 2, so the order is
        // 1, 3, 2.
        const impairment action = pattern_.steps.empty()
                                      ? impairment::pass
                                      : pattern_.steps[step++ % pattern_.steps.size()];
        switch (action) {
            case impairment::pass:
                forward(data, length);
                break;
            case impairment::drop:
                break;
            case impairment::duplicate:
                forward(data, length);
                forward(data, length);
                break;
            case impairment::hold:
                // A hold right after another hold first releases the earlier datagram, so at most
                // one ever waits.
                send_held();
                held.assign(data, data + length);
                holding = true;
                break;
        }
        // Any other action releases the held datagram after this one, which completes the swap. A
        // dropped datagram still counts as settled, and a duplicated one counts once.
        if (action != impairment::hold) {
            send_held();
            ++settled_;
        }
    };
    // Quiet for a moment: a held datagram has nothing left to swap with.
    pump_.run(stopping_, {.before_wait = [] { return 20; }, .quiet = send_held, .take = take});
}

udp_random_impairment::udp_random_impairment(const std::string& listen_address, std::uint16_t port,
                                             const std::string& target_address,
                                             std::uint16_t target_port, random_faults faults,
                                             impaired_direction direction)
    : pump_(listen_address, port, target_address, target_port),
      faults_(faults),
      direction_(direction),
      dropped_log_(dropped_datagram_slots),
      frame_start_log_(frame_start_slots) {
    // The worker starts after every member it uses is built; the logs were sized once above, so
    // logging never allocates.
    worker_ = std::thread([this] { run(); });
}

udp_random_impairment::~udp_random_impairment() {
    stopping_ = true;
    worker_.join();
}

direction_counts udp_random_impairment::counts(bool toward_target) const {
    // Index 1 holds the way toward the target. Each field is loaded on its own, so while the
    // worker runs, the six values need not come from one moment.
    const atomic_counts& c = counts_[toward_target ? 1 : 0];
    return {c.taken.load(),     c.dropped.load(),       c.duplicated.load(),
            c.reordered.load(), c.repeats_taken.load(), c.repeats_passed.load()};
}

std::vector<dropped_datagram> udp_random_impairment::dropped_datagrams() const {
    // The acquire load pairs with the worker's release store, so every entry below the count is
    // complete, and the worker never writes those entries again.
    const auto logged =
        static_cast<std::ptrdiff_t>(dropped_logged_.load(std::memory_order_acquire));
    return {dropped_log_.begin(), dropped_log_.begin() + logged};
}

std::vector<frame_start> udp_random_impairment::frame_starts() const {
    const auto logged =
        static_cast<std::ptrdiff_t>(frame_starts_logged_.load(std::memory_order_acquire));
    return {frame_start_log_.begin(), frame_start_log_.begin() + logged};
}

void udp_random_impairment::log_drop(const dropped_datagram& datagram) {
    // A relaxed load is enough because only the worker writes this count. Once the log is full,
    // further drops are still counted but no longer logged.
    const std::size_t logged = dropped_logged_.load(std::memory_order_relaxed);
    if (logged == dropped_log_.size()) return;
    dropped_log_[logged] = datagram;
    dropped_logged_.store(logged + 1, std::memory_order_release);
}

void udp_random_impairment::log_frame_start(std::int32_t sequence, const unsigned char* payload,
                                            std::size_t length) {
    const std::size_t logged = frame_starts_logged_.load(std::memory_order_relaxed);
    if (logged == frame_start_log_.size()) return;
    frame_start& start = frame_start_log_[logged];
    start.sequence = sequence;
    // Only the first kept_size bytes are kept: a 1200-byte payload keeps 256 bytes and records
    // length 256.
    start.length = std::min(length, frame_start::kept_size);
    std::copy_n(payload, start.length, start.payload.begin());
    frame_starts_logged_.store(logged + 1, std::memory_order_release);
}

std::uint64_t udp_random_impairment::total(std::uint64_t direction_counts::*field) const {
    // Sums only the impaired ways and picks the field through a pointer to member; with direction
    // toward_target, dropped() reads only counts_[1].dropped.
    std::uint64_t sum = 0;
    for (const bool toward_target : {false, true})
        if (impairs(toward_target)) sum += counts(toward_target).*field;
    return sum;
}

bool udp_random_impairment::impairs(bool toward_target) const {
    return direction_ == impaired_direction::both ||
           (direction_ == impaired_direction::toward_target) == toward_target;
}

namespace {

using clock = std::chrono::steady_clock;

struct held_datagram {
    clock::time_point due;
    bool toward_target = false;
    std::size_t length = 0;
    std::array<unsigned char, udp_random_impairment::max_held_size> bytes{};
};

// The random draw and the stream position of one way through the stage.
struct direction_state {
    std::mt19937 random;
    int burst_left = 0;
    bool seen_fragment = false;
    std::uint16_t newest_sequence = 0;
    std::uint8_t newest_index = 0;

    // Whether the video fragment is not ahead of the newest one seen; sequences are compared
    // by their low 16 bits.
    bool repeats(const datagram_header& fragment) {
        const auto sequence = static_cast<std::uint16_t>(fragment.sequence);
        const std::uint8_t index = fragment.fragment_index;
        // Casting the 16-bit difference to signed handles wrap-around: newest 65535 and sequence 0
        // give ahead = 1, so 0 counts as newer. Only a fragment that is not a repeat moves the
        // newest mark.
        const auto ahead = static_cast<std::int16_t>(sequence - newest_sequence);
        if (seen_fragment && (ahead < 0 || (ahead == 0 && index <= newest_index))) return true;
        seen_fragment = true;
        newest_sequence = sequence;
        newest_index = index;
        return false;
    }
};

}  // namespace

void udp_random_impairment::run() {
    // Draws lie in [0, 1), so a probability of 0 never fires and a probability of 1 always does.
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    std::uniform_int_distribution<int> jitter(0, std::max(0, faults_.jitter_ms));
    std::array<direction_state, 2> ways;  // [1]: toward the target
    for (const int way : {0, 1}) {
        // Each way gets its own generator, so the fates on one way do not depend on how much
        // traffic the other way carries.
        std::seed_seq seed{faults_.seed, static_cast<std::uint32_t>(way)};
        ways[static_cast<std::size_t>(way)].random.seed(seed);
    }
    // The waiting datagrams: slots allocated here, once, and the slots in use in order of due
    // time, ties in arrival order.
    std::vector<held_datagram> slots(holding_slots);
    std::vector<std::size_t> free_slots(holding_slots);
    for (std::size_t i = 0; i < holding_slots; ++i) free_slots[i] = holding_slots - 1 - i;
    std::vector<std::size_t> waiting;
    waiting.reserve(holding_slots);

    // Sends the datagram on after delay_ms; false when it cannot wait.
    auto pass_after = [&](bool toward_target, const unsigned char* data, std::size_t length,
                          int delay_ms) {
        // Only an undelayed datagram with nothing waiting goes straight out. When others are
        // waiting, it is queued as due now, behind them, so it cannot overtake them.
        if (delay_ms == 0 && waiting.empty()) {
            pump_.pass_on(toward_target, data, length);
            return true;
        }
        // Returns false when every slot is in use or the datagram is longer than max_held_size;
        // the caller then counts a drop unless another copy passed.
        if (free_slots.empty() || length > max_held_size) return false;
        const std::size_t slot = free_slots.back();
        free_slots.pop_back();
        held_datagram& held = slots[slot];
        held.due = clock::now() + std::chrono::milliseconds(delay_ms);
        held.toward_target = toward_target;
        held.length = length;
        std::copy_n(data, length, held.bytes.begin());
        // upper_bound places the slot after every entry with the same due time, which keeps ties
        // in arrival order.
        const auto place = std::upper_bound(
            waiting.begin(), waiting.end(), held.due,
            [&](clock::time_point when, std::size_t other) { return when < slots[other].due; });
        waiting.insert(place, slot);
        return true;
    };

    // Decides the fate of one datagram taken one way.
    auto take = [&](bool toward_target, const unsigned char* data, std::size_t length) {
        direction_state& way = ways[toward_target ? 1 : 0];
        atomic_counts& counted = counts_[toward_target ? 1 : 0];
        ++counted.taken;
        const std::optional<datagram_header> header = decode_header({data, length});
        const bool video =
            header && header->kind == static_cast<std::uint8_t>(message_kind::video_fragment);
        // repeats() runs before the drop decision, so dropped video fragments also advance this
        // way's newest mark.
        const bool repeat = video && way.repeats(*header);
        if (repeat) ++counted.repeats_taken;
        if (video && !repeat && header->fragment_index == 0)
            log_frame_start(header->sequence, data + header_size, length - header_size);
        auto count_drop = [&] {
            ++counted.dropped;
            if (video)
                log_drop({header->kind, header->sequence, header->fragment_index,
                          header->fragment_count, repeat});
            else if (const auto request = decode_repair_request({data, length}))
                log_drop({header->kind, request->sequence, 0, request->fragment_count, false});
        };
        // delay_ms applies both ways, impaired or not; jitter and reordering add to it only on an
        // impaired way.
        int delay_ms = faults_.delay_ms;
        int copies = 1;
        if (impairs(toward_target)) {
            // The draws come in a fixed order for each datagram: loss always, burst start only
            // outside a burst, then duplicate, jitter and reorder only for survivors, so a seed
            // repeats its fates. With burst_length 3, the datagram that starts the burst and the
            // next two are dropped.
            const bool lost_alone = chance(way.random) < faults_.loss;
            if (way.burst_left == 0 && chance(way.random) < faults_.burst_start)
                way.burst_left = faults_.burst_length;
            if (way.burst_left > 0 || lost_alone) {
                if (way.burst_left > 0) --way.burst_left;
                count_drop();
                return;
            }
            if (chance(way.random) < faults_.duplicate) {
                copies = 2;
                ++counted.duplicated;
            }
            delay_ms += jitter(way.random);
            if (chance(way.random) < faults_.reorder) {
                delay_ms += faults_.reorder_delay_ms;
                ++counted.reordered;
            }
        }
        bool passed = false;
        for (int copy = 0; copy < copies; ++copy)
            passed = pass_after(toward_target, data, length, delay_ms) || passed;
        if (!passed) count_drop();
        if (passed && repeat) ++counted.repeats_passed;
    };

    // Sends the datagrams that are due; waits until the next one is.
    auto send_due = [&] {
        const auto now = clock::now();
        while (!waiting.empty() && slots[waiting.front()].due <= now) {
            const held_datagram& held = slots[waiting.front()];
            pump_.pass_on(held.toward_target, held.bytes.data(), held.length);
            free_slots.push_back(waiting.front());
            waiting.erase(waiting.begin());
        }
        // Returns the milliseconds until the next due datagram, rounded up and clamped to 0..20. A
        // datagram due in 7.2 ms gives 8, so poll wakes in time for it.
        if (waiting.empty()) return 20;
        const auto until =
            std::chrono::ceil<std::chrono::milliseconds>(slots[waiting.front()].due - now);
        return std::clamp(static_cast<int>(until.count()), 0, 20);
    };

    pump_.run(stopping_, {.before_wait = send_due, .quiet = [] {}, .take = take});
}

}  // namespace livecam::test
