#pragma once

// The capture nodes the machine has, as the camera layer lists them, with their modes.

#include <optional>
#include <string>
#include <vector>

#include "capture/capture_device_record.h"
#include "capture/streaming_camera.h"

namespace livecam::test {

std::vector<CaptureDeviceRecord> platform_devices();

// The node's modes as the camera layer reads them; empty when it cannot be opened.
std::vector<camera_mode> modes_of(const std::string& path);

std::string describe(const std::vector<camera_mode>& modes);

// The first listed device that has (or lacks) a native mode of 320 x 240.
std::optional<CaptureDeviceRecord> device_with_320x240(bool native);

}  // namespace livecam::test
