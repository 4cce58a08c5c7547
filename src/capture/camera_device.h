#pragma once

// One camera as the capture driver uses it: opened once with a device's texts and a
// requested format, then polled for frames from the capture thread. make_camera_device
// (camera_platform.h) makes the one of the platform the library is built for.

#include <string>

#include "capture/video_man_input_format.h"

namespace livecam {

class camera_device {
public:
    virtual ~camera_device() = default;

    // Opens the first device that matches friendlyName and devicePath (an empty text
    // matches any) and starts it; on success `format` holds the delivered format. On failure
    // a message is on standard error and nothing is open.
    virtual bool openDevice(const std::string& friendlyName, const std::string& devicePath,
                            VideoManInputFormat& format) = 0;
    // The held frame, 24-bit BGR with rows bottom-up, or null when none is held.
    virtual unsigned char* takeFrame() = 0;
    // Gives the held frame back so that the next one can be held.
    virtual void returnFrame() = 0;
};

}  // namespace livecam
