/*
 * Implements the helpers the actor tests share: finding the test camera by name after switching it
 * on through an environment variable, a non-blocking UDP socket on port 3001 that counts
 * datagrams, and reading the test stamp back from window pixels. shows_new_frames builds on
 * shown_stamp, polling through wait_until until the shown frame counter has moved far enough past
 * the first one seen.
 */
#include "sending_support.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include "livecam/devices.h"
#include "support/deadline.h"

namespace livecam::test {
namespace {

constexpr const char* test_camera_name = "livecam test camera";

}  // namespace

int test_camera_index() {
    // Set, overwriting any earlier value, before the device list is read so that the test camera
    // appears in it.
    setenv("LIVECAM_TEST_CAMERA", test_camera_name, 1);
    // Stops at the first index with no name; reaching it without a match throws.
    for (unsigned int index = 0; const char* name = get_device_name_by_index(index); ++index)
        if (std::string(name) == test_camera_name) return static_cast<int>(index);
    throw std::runtime_error("the test camera is not listed");
}

int missing_camera_index() {
    unsigned int index = 0;
    while (get_device_name_by_index(index) != nullptr) ++index;
    return static_cast<int>(index);
}

udp_catcher::udp_catcher(const std::string& address) {
    descriptor_ = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_port = htons(3001);
    if (descriptor_ < 0 || inet_pton(AF_INET, address.c_str(), &local.sin_addr) != 1 ||
        bind(descriptor_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0)
        throw std::runtime_error("cannot bind " + address + ":3001");
}

udp_catcher::~udp_catcher() {
    close(descriptor_);
}

std::size_t udp_catcher::count() {
    // recv fails once no datagram is waiting, ending the loop; count_ keeps the total across
    // calls, and a datagram longer than the buffer still counts once.
    unsigned char buffer[2048];
    while (recv(descriptor_, buffer, sizeof buffer, 0) >= 0) ++count_;
    return count_;
}

std::optional<test_stamp> shown_stamp(const test_window& window, int x, int y, int width,
                                      int height) {
    const std::vector<std::uint32_t> pixels = window.read(x, y, width, height);
    return read_test_stamp(pixels.data(), width, height);
}

bool shows_new_frames(const test_window& window, int x, int y, int width, int height,
                      std::uint32_t frames) {
    std::optional<std::uint32_t> first;
    return wait_until([&] {
        const auto stamp = shown_stamp(window, x, y, width, height);
        if (!stamp) return false;
        if (!first) first = stamp->frame_counter;
        // With the first stamp read at 40 and frames 5, this turns true once a stamp of 45 or more
        // is shown.
        return stamp->frame_counter - *first >= frames;
    });
}

}  // namespace livecam::test
