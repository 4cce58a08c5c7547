#pragma once

// What a platform's camera layer provides; the build picks the folder that defines it
// (v4l2/ on Linux).

#include <memory>
#include <string>
#include <vector>

#include "capture/capture_device_record.h"
#include "capture/video_input.h"

namespace livecam {

// Appends the platform's video capture devices in a stable order.
void listPlatformCaptureDevices(std::vector<CaptureDeviceRecord>& devices);

// Opens the camera at devicePath; null when it cannot be opened.
std::unique_ptr<VideoInput> openPlatformVideoInput(const std::string& devicePath);

}  // namespace livecam
