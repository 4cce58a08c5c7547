#include "machine_cameras.h"

#include "capture/camera_platform.h"

namespace livecam::test {

std::vector<CaptureDeviceRecord> machine_cameras() {
    std::vector<CaptureDeviceRecord> devices;
    list_platform_cameras(devices);
    return devices;
}

}  // namespace livecam::test
