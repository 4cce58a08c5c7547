#include "machine_cameras.h"

#include <objbase.h>

#include "capture/camera_platform.h"

namespace livecam::test {

std::vector<CaptureDeviceRecord> machine_cameras() {
    CoInitialize(nullptr);  // never balanced, as for a host thread that asks for names
    std::vector<CaptureDeviceRecord> devices;
    list_platform_cameras(devices);
    return devices;
}

}  // namespace livecam::test
