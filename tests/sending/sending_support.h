#pragma once

// Shared pieces of the actor's tests: the test camera, a UDP socket standing in for the relay,
// and reading the test stamp back from a window.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "capture/test_stamp.h"
#include "support/x_server.h"

namespace livecam::test {

// Index of the test camera in the device list (it comes after the real cameras). Turns the
// test camera on first, so call it before anything lists the devices.
int test_camera_index();
// An index past the end of the device list.
int missing_camera_index();

// A UDP socket on address:3001 where an actor may send, counting what arrives.
class udp_catcher {
public:
    explicit udp_catcher(const std::string& address);
    ~udp_catcher();
    udp_catcher(const udp_catcher&) = delete;
    udp_catcher& operator=(const udp_catcher&) = delete;

    // Reads every datagram waiting now; returns the total count so far.
    std::size_t count();

private:
    int descriptor_ = -1;
    std::size_t count_ = 0;
};

// The stamp shown in a rectangle of the window, if it carries one.
std::optional<test_stamp> shown_stamp(const test_window& window, int x, int y, int width,
                                      int height);

// Waits (bounded) until the rectangle shows a picture stamped with a frame counter that is
// `frames` past the one it shows first; false when it does not.
bool shows_new_frames(const test_window& window, int x, int y, int width, int height,
                      std::uint32_t frames);

}  // namespace livecam::test
