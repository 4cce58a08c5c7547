/*
 * Thin helpers over the camera layer. They list the platform's capture devices, open a node to
 * read its modes, format modes as text, and pick the first device whose modes do or do not include
 * 320 x 240.
 */
#include "vivid_devices.h"

#include <algorithm>

#include "capture/camera_platform.h"
#include "capture/v4l2/v4l2_camera.h"

namespace livecam::test {

std::vector<CaptureDeviceRecord> platform_devices() {
    std::vector<CaptureDeviceRecord> devices;
    list_platform_cameras(devices);
    return devices;
}

std::vector<camera_mode> modes_of(const std::string& path) {
    const auto input = v4l2_camera::open(path);
    // A node that fails to open yields an empty list rather than an error.
    return input ? input->modes() : std::vector<camera_mode>{};
}

std::string describe(const std::vector<camera_mode>& modes) {
    std::string text;
    for (const camera_mode mode : modes)
        text += std::to_string(mode.width) + "x" + std::to_string(mode.height) + " ";
    return text;
}

std::optional<CaptureDeviceRecord> device_with_320x240(bool native) {
    // Each listed device is opened in turn to read its modes.
    for (const auto& device : platform_devices()) {
        const auto modes = modes_of(device.devicePath);
        const bool has =
            std::find(modes.begin(), modes.end(), camera_mode{320, 240}) != modes.end();
        // Devices with no modes are skipped either way, so asking for a non-native device never
        // returns one that failed to open.
        if (!modes.empty() && has == native) return device;
    }
    return std::nullopt;
}

}  // namespace livecam::test
