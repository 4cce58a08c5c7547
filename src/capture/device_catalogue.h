#pragma once

// The video input devices of the machine. Each list is made once, on its first use, and
// never refreshed: devices attached or removed later are not seen by a list already made.

#include <string>
#include <vector>

#include "capture/capture_device_record.h"

namespace livecam {

// The environment variable that adds the test camera after the real devices.
inline constexpr const char* test_camera_variable = "LIVECAM_TEST_CAMERA";
inline constexpr const char* test_camera_path = "test:pattern";

// Appends one record per video input device, in the platform's order, then the test camera
// when LIVECAM_TEST_CAMERA is set.
void listCaptureDevices(std::vector<CaptureDeviceRecord>& devices);

// Whether a listed device answers a request: an empty text matches anything, a given one
// must be equal byte for byte.
bool device_matches(const CaptureDeviceRecord& device, const std::string& friendlyName,
                    const std::string& devicePath);

// The list of the host's naming requests, made on the first call.
const std::vector<CaptureDeviceRecord>& naming_device_list();

// The friendly names of `devices`, in their order.
std::vector<std::string> friendly_names(const std::vector<CaptureDeviceRecord>& devices);

// Names of the devices of the naming list, made on the first call. The platform's camera
// layer defines it: on Windows it readies the calling thread for COM first, on every call.
std::vector<std::string> capture_device_names();

// The capture driver's device list, made on the first call.
const std::vector<CaptureDeviceRecord>& capture_device_list();

}  // namespace livecam
