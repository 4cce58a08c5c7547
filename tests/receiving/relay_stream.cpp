/*
 * Starts the livecam-relay program and feeds it a synthetic stream for receiving tests.
 * running_relay launches the relay and blocks until its UDP port is held or the process exits.
 * test_stream paints a numbered picture, encodes it and sends it from its own thread every 100 ms,
 * counting sends and failures separately.
 */
#include "receiving/relay_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/system/system_error.hpp>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "receiving/test_picture.h"
#include "support/deadline.h"

namespace livecam::test {
namespace {

constexpr int relay_port = 3001;

// Whether some socket already holds UDP port 3001 of the address.
bool port_taken(const std::string& address) {
    const int probe = socket(AF_INET, SOCK_DGRAM, 0);
    if (probe < 0) return false;
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(relay_port);
    inet_pton(AF_INET, address.c_str(), &local.sin_addr);
    // Any bind failure counts as the port being taken; a socket that cannot even be opened reads
    // as not taken.
    const bool taken = bind(probe, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0;
    close(probe);
    return taken;
}

}  // namespace

running_relay::running_relay(std::string address)
    : address_(std::move(address)),
      process_({program_path("livecam-relay"), "--listen", address_, "--stats", "0"}) {
    // Waits until the port is held or the relay has exited; a timeout or an exited relay both
    // throw.
    if (!wait_until([&] { return port_taken(address_) || !process_.running(); }) ||
        !process_.running())
        throw std::runtime_error("livecam-relay did not come up on " + address_);
}

test_stream::test_stream(const std::string& relay_address, int actor_id)
    : encoder_(new video_encoder{}), sender_(actor_id) {
    init_encoder(*encoder_);
    sender_.reset_destination(relay_address.c_str());
    thread_ = std::jthread([this](const std::stop_token& stop) { run(stop); });
}

test_stream::~test_stream() = default;

void test_stream::run(const std::stop_token& stop) {
    constexpr auto frame_period = std::chrono::milliseconds(100);
    std::vector<unsigned char> picture(picture_width * picture_height * 3);
    std::vector<unsigned char> coded(encoded_buffer_size);
    std::mutex pause_lock;
    std::condition_variable_any pause;
    auto next_frame = std::chrono::steady_clock::now();
    for (int index = 0; !stop.stop_requested(); ++index) {
        paint_test_picture(picture.data(), index);
        const int length = encode_frame(*encoder_, picture.data(), coded.data());
        // Frames the encoder returns no bytes for are neither sent nor counted, but the timing
        // still advances.
        if (length > 0) {
            try {
                sender_.send_frame(coded.data(), length);
                ++frames_sent_;
            } catch (const boost::system::system_error&) {
                ++send_failures_;
            }
        }
        // Deadlines advance by a fixed 100 ms from the start, so time spent encoding does not
        // lower the rate, and a late loop catches up without waiting.
        next_frame += frame_period;
        std::unique_lock guard(pause_lock);
        // The predicate is always false, so the wait ends only at the deadline or when the
        // jthread's destructor requests stop, which wakes it at once.
        pause.wait_until(guard, stop, next_frame, [] { return false; });
    }
}

}  // namespace livecam::test
