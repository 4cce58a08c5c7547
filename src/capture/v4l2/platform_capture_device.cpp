#include "capture/capture_device.h"
#include "capture/platform_camera.h"

namespace livecam {

void prepareDeviceEnumeration() {}

// Every camera, the test camera included, is a VideoInput behind the portable device.
std::unique_ptr<CameraDevice> makePlatformCaptureDevice() {
    return std::make_unique<CaptureDevice>();
}

}  // namespace livecam
