// Linux's camera layer: V4L2 capture nodes and the test camera, all of them streaming cameras
// behind one streaming_camera_device.

#include "capture/camera_platform.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "capture/device_catalogue.h"
#include "capture/streaming_camera_device.h"
#include "capture/test_camera/test_pattern_camera.h"
#include "capture/v4l2/v4l2_camera.h"

namespace livecam {

void list_platform_cameras(std::vector<CaptureDeviceRecord>& devices) {
    // Nodes /dev/videoN in node-number order; only those that capture video are devices.
    std::vector<int> numbers;
    std::error_code error;
    // The error_code overload leaves an unreadable /dev with no entries instead of throwing.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        int number = 0;
        const char* digits = name.c_str() + 5;
        const char* end = name.c_str() + name.size();
        // from_chars has to consume every remaining character, so video0 and video12 count but
        // video0-old and videoX do not. The size check rejects a bare "video".
        if (name.starts_with("video") && name.size() > 5 &&
            std::from_chars(digits, end, number).ptr == end)
            numbers.push_back(number);
    }
    // Numeric order puts video2 before video10, which neither directory order nor string order
    // guarantees.
    std::sort(numbers.begin(), numbers.end());
    for (const int number : numbers) {
        const std::string path = "/dev/video" + std::to_string(number);
        // Opened only to query the node and closed at the end of each pass. A failed open gives
        // -1, which video_capture_capability rejects.
        const file_descriptor node(open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC), close);
        const auto capability = video_capture_capability(node.get());
        if (!capability) continue;
        const auto* card = reinterpret_cast<const char*>(capability->card);
        // card is a fixed-size array that may lack a terminating NUL, so strnlen bounds its
        // length.
        devices.push_back({std::string(card, strnlen(card, sizeof capability->card)), path});
    }
}

std::vector<std::string> capture_device_names() {
    return friendly_names(naming_device_list());
}

std::unique_ptr<camera_device> make_camera_device() {
    // One source serves every device: the catalogue's test camera path gets the pattern camera and
    // anything else goes to v4l2_camera::open. A null camera makes the open fail.
    return std::make_unique<streaming_camera_device>(streaming_camera_source{
        listCaptureDevices,
        [](const CaptureDeviceRecord& device) -> std::unique_ptr<streaming_camera> {
            if (device.devicePath == test_camera_path) return make_test_pattern_camera();
            return v4l2_camera::open(device.devicePath);
        }});
}

}  // namespace livecam
