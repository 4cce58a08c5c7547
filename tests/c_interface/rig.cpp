// The C tests' rig: the relay as a child process and a real window read back, from the shared
// test fixtures of either platform.

#include "rig.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture/test_stamp.h"
#include "livecam/devices.h"
#include "support/environment_variable.h"
#include "support/relay_process.h"
#include "support/test_address.h"
#include "support/test_window.h"

struct rig_relay {
    // Starts the relay process at the given address with the arguments "--stats" and "0".
    explicit rig_relay(const std::string& address) : process(address, {"--stats", "0"}) {}
    livecam::test::relay_process process;
};

struct rig_window {
    rig_window(int width, int height) : window(width, height) {}
    livecam::test::test_window window;
};

namespace {

constexpr const char* test_camera_name = "livecam test camera";

// Turns any exception from `make` into a line on stderr and a null pointer, so no exception
// crosses into the C callers; the return type is whatever pointer `make` gives.
template <class Make>
auto made_or_null(const char* what, Make make) -> decltype(make()) {
    try {
        return make();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", what, error.what());
        return nullptr;
    }
}

}  // namespace

rig_relay* rig_start_relay(const char* case_name) {
    return made_or_null("rig_start_relay", [&] {
        // The relay address comes from the case name, so there is nothing to derive it from
        // outside a case; the throw comes back as null.
        if (case_name == nullptr) throw std::logic_error("no case is running");
        // When this build setting is non-empty, every case uses that one address; otherwise each
        // case gets its own.
        const std::string shared = LIVECAM_C_TEST_SHARED_RELAY_ADDRESS;
        return new rig_relay(shared.empty() ? livecam::test::test_address_for(case_name) : shared);
    });
}

const char* rig_relay_address(const rig_relay* relay) {
    // The string stays valid only until rig_stop_relay deletes the relay.
    return relay->process.address().c_str();
}

void rig_stop_relay(rig_relay* relay) {
    delete relay;
}

int rig_relay_running(rig_relay* relay) {
    return relay->process.process().running() ? 1 : 0;
}

rig_window* rig_open_window(int width, int height) {
    return made_or_null("rig_open_window", [&] { return new rig_window(width, height); });
}

void rig_close_window(rig_window* window) {
    delete window;
}

int64_t rig_window_reference(const rig_window* window) {
    return window->window.reference();
}

int rig_shown_stamp(const rig_window* window, int x, int y, int width, int height,
                    uint32_t* frame_counter) {
    try {
        // The pixels are read first, then searched for a stamp; a failed read is caught below and
        // counts as no stamp.
        const std::vector<std::uint32_t> pixels = window->window.read(x, y, width, height);
        const auto stamp = livecam::read_test_stamp(pixels.data(), width, height);
        if (!stamp) return 0;
        *frame_counter = stamp->frame_counter;
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "rig_shown_stamp: %s\n", error.what());
        return 0;
    }
}

int rig_test_camera_index(void) {
    // The variable is set before the devices are listed, so that the list includes the test
    // camera.
    livecam::test::set_environment_variable("LIVECAM_TEST_CAMERA", test_camera_name);
    // The loop ends at the first index with no name, giving -1 when no name matches.
    for (unsigned int index = 0; const char* name = get_device_name_by_index(index); ++index)
        if (std::string(name) == test_camera_name) return static_cast<int>(index);
    std::fprintf(stderr, "rig_test_camera_index: the test camera is not listed\n");
    return -1;
}

int64_t rig_now_ms(void) {
    // A steady clock, so deadlines built on it do not jump when the wall clock is set.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void rig_pause_ms(int milliseconds) {
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
