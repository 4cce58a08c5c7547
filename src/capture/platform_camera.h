#pragma once

// What a platform's camera layer provides; the build picks the folder that defines it
// (v4l2/ on Linux, dshow/ on Windows).

#include <memory>
#include <string>
#include <vector>

#include "capture/camera_device.h"
#include "capture/capture_device_record.h"
#include "capture/video_input.h"

namespace livecam {

// Readies the calling thread for listing devices (COM on Windows, nothing on Linux).
void prepareDeviceEnumeration();

// Appends the platform's video capture devices in a stable order.
void listPlatformCaptureDevices(std::vector<CaptureDeviceRecord>& devices);

// Opens the camera at devicePath as a VideoInput; null when it cannot be opened that way.
std::unique_ptr<VideoInput> openPlatformVideoInput(const std::string& devicePath);

// A new, unopened camera device of this platform, for the capture driver.
std::unique_ptr<CameraDevice> makePlatformCaptureDevice();

}  // namespace livecam
