#pragma once

// What the capture driver takes from its surroundings: the device list, new camera devices,
// the companion launcher and the clock. The defaults are the real ones; tests replace them.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "capture/capture_device_record.h"

namespace livecam {

class camera_device;

struct capture_environment {
    std::function<const std::vector<CaptureDeviceRecord>&()> device_list;
    std::function<std::unique_ptr<camera_device>()> make_device;
    std::function<void()> ensure_companion;
    // Milliseconds from a fixed start, 32 bits, wrapping.
    std::function<std::uint32_t()> tick_ms;
    std::function<void(std::uint32_t milliseconds)> sleep_ms;
};

capture_environment system_capture_environment();

}  // namespace livecam
