#pragma once

// The seam between the capture part and the camera layer of the platform it is built for.
// Each platform folder defines these once, v4l2/ on Linux and dshow/ on Windows, and the
// build picks the folder. The folder also defines capture_device_names (device_catalogue.h),
// which on Windows readies the host's thread for COM before it lists.

#include <memory>
#include <vector>

#include "capture/camera_device.h"
#include "capture/capture_device_record.h"

namespace livecam {

// Appends the machine's cameras in a stable order, as far as the calling thread reaches
// them: on Windows a thread that is not ready for COM finds none.
void list_platform_cameras(std::vector<CaptureDeviceRecord>& devices);

// A new, unopened camera device for the capture driver. It opens the machine's cameras and
// the test camera.
std::unique_ptr<camera_device> make_camera_device();

}  // namespace livecam
