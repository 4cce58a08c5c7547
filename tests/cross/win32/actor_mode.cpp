/*
 * Runs the host program's actor mode. It turns on the library's test camera through the
 * environment and finds that camera's index among the listed devices. It then starts an actor
 * sending that device to the relay, prints one progress line per second for the given number of
 * seconds, and stops sending. Every failure before sending starts is reported on stderr and
 * returns 1.
 */
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "host_modes.h"
#include "livecam/actor.h"
#include "livecam/devices.h"

namespace livecam::test {
namespace {

constexpr const char* test_camera_name = "livecam cross test camera";

// Turns the library's test camera on (before anything lists the devices) and finds it.
std::optional<int> test_camera_index() {
    const std::string setting = std::string("LIVECAM_TEST_CAMERA=") + test_camera_name;
    _putenv(setting.c_str());  // copies the setting
    // The listing ends when get_device_name_by_index gives a null name; a camera not found by then
    // yields nullopt.
    for (unsigned int index = 0; const char* name = get_device_name_by_index(index); ++index)
        if (std::string(name) == test_camera_name) return static_cast<int>(index);
    return std::nullopt;
}

}  // namespace

int run_actor(const char* relay_host, int actor_id, int seconds) {
    const std::optional<int> camera = test_camera_index();
    if (!camera) {
        std::fprintf(stderr, "the test camera is not listed\n");
        return 1;
    }
    actor sending(actor_id);
    sending.reset_device_index(*camera);
    sending.reset_send_destination(relay_host, "");
    if (!sending.start_send()) {
        std::fprintf(stderr, "start_send refused device %d\n", *camera);
        return 1;
    }
    // Sleeping until a fixed offset from the start, rather than for one second each time, keeps
    // the printing time from adding up. With 12 seconds, the last line comes 12 s after this
    // point.
    const auto started = std::chrono::steady_clock::now();
    for (int second = 1; second <= seconds; ++second) {
        std::this_thread::sleep_until(started + std::chrono::seconds(second));
        std::printf("actor %d sending device %d to %s: %d of %d s\n", actor_id, *camera, relay_host,
                    second, seconds);
        // Flushed at once, so the Linux side reading the log sees each line as it is written.
        std::fflush(stdout);
    }
    sending.stop_send();
    return 0;
}

}  // namespace livecam::test
