#pragma once

#include <string>

namespace livecam {

inline constexpr const char* capture_device_identifier = "DSHOW_CAPTURE_DEVICE";

// One video input device as the catalogue lists it.
struct CaptureDeviceRecord {
    std::string friendlyName;  // display name
    std::string devicePath;    // the text that opens the device; may be empty
    std::string identifier = capture_device_identifier;
};

}  // namespace livecam
