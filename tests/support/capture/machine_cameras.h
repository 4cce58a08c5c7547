#pragma once

// The machine's own cameras as the platform's camera layer lists them for a host thread
// (on Windows the calling thread is readied for COM first): what tests count the test camera
// from. v4l2/ and dshow/ each define it.

#include <vector>

#include "capture/capture_device_record.h"

namespace livecam::test {

std::vector<CaptureDeviceRecord> machine_cameras();

}  // namespace livecam::test
