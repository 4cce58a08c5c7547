/*
 * Opens one camera through a camera_backend, whose list_devices and open_input find devices and
 * open a VideoInput, and passes its frames to a capture thread one at a time. openDevice stores
 * the requested name and path. prepareMedia binds the first matching device and sets the mode that
 * choose_camera_mode picks. The scaler is then reset from the delivered size to the requested
 * size, and the picture buffer is sized, before streaming starts. The streaming thread calls
 * deliverFrame, which fills slot_ only while it is empty, and takeFrame and returnFrame read and
 * clear that slot. Every failure after binding ends in releaseInput.
 */
#include "capture/capture_device.h"

#include <iostream>

#include "capture/device_catalogue.h"
#include "capture/mode_choice.h"
#include "capture/platform_camera.h"
#include "capture/test_camera/test_pattern_input.h"

namespace livecam {
namespace {

void report(const std::string& line) {
    std::cerr << line << std::endl;
}

}  // namespace

camera_backend system_camera_backend() {
    // The test camera's path opens the test pattern input; every other path opens the platform
    // input.
    return {listCaptureDevices, [](const CaptureDeviceRecord& device) {
                if (device.devicePath == test_camera_path) return make_test_pattern_input();
                return openPlatformVideoInput(device.devicePath);
            }};
}

bool device_matches(const CaptureDeviceRecord& device, const std::string& friendlyName,
                    const std::string& devicePath) {
    return (friendlyName.empty() || device.friendlyName == friendlyName) &&
           (devicePath.empty() || device.devicePath == devicePath);
}

CaptureDevice::CaptureDevice(camera_backend backend) : backend_(std::move(backend)) {}

CaptureDevice::~CaptureDevice() {
    releaseInput();
}

bool CaptureDevice::openDevice(const std::string& friendlyName, const std::string& devicePath,
                               VideoManInputFormat& format) {
    // bindCaptureDevice reads record_ and then replaces it with the matched device's full name and
    // path, so an empty request text ends up as the real one.
    record_.friendlyName = friendlyName;
    record_.devicePath = devicePath;
    if (!prepareMedia(format)) {
        report("Failed preparing media! ");
        report("friendlyName: " + record_.friendlyName);
        report("devicePath: " + record_.devicePath);
        // prepareMedia may already have opened an input before it failed, and releasing it here
        // keeps the rule that nothing stays open after a failure.
        releaseInput();
        return false;
    }
    // The scaler and the buffer size need positive sizes on both sides, the requested format and
    // the mode the camera delivers.
    if (format_.width <= 0 || format_.height <= 0 || source_size_.width <= 0 ||
        source_size_.height <= 0) {
        releaseInput();
        return false;
    }
    if (!scaler_.reset(source_size_, {format_.width, format_.height})) {
        releaseInput();
        return false;
    }
    // Three bytes per pixel, so 640x480 takes 921600 bytes. The cast to size_t before multiplying
    // keeps the product out of int. The buffer is sized before the stream starts because
    // deliverFrame writes into it.
    picture_.assign(static_cast<std::size_t>(format_.width) * format_.height * 3, 0);
    if (!input_->startStreaming(
            [this](const unsigned char* top_row, int stride) { deliverFrame(top_row, stride); })) {
        report("Failed running camera!");
        releaseInput();
        return false;
    }
    // The negated test also catches NaN, so zero, negative or NaN rates are all reported as 30.
    if (!(format_.fps > 0)) format_.fps = 30.0;
    // The caller's format is written only on success.
    format = format_;
    return true;
}

bool CaptureDevice::prepareMedia(const VideoManInputFormat& requested) {
    if (!bindCaptureDevice()) return false;
    const camera_mode wanted{requested.width, requested.height};
    const auto mode = choose_camera_mode(input_->modes(), wanted);
    if (!mode) return false;
    // setMode gets the chosen mode and the interval for the requested rate, and yields the size
    // actually delivered, or nothing on failure.
    const auto delivered = input_->setMode(*mode, frame_interval_for(requested.fps));
    if (!delivered) return false;
    source_size_ = *delivered;
    // Frames are scaled to the requested size when the camera has no mode of that size.
    format_ = VideoManInputFormat{};
    format_.width = requested.width;
    format_.height = requested.height;
    // The rate reported comes from the interval the input settled on, not from the request.
    format_.fps = frame_rate_from_interval(input_->frameInterval());
    return true;
}

bool CaptureDevice::bindCaptureDevice() {
    std::vector<CaptureDeviceRecord> devices;
    // The backend is listed afresh on each open, not read from the catalogue's cached lists.
    backend_.list_devices(devices);
    for (const auto& device : devices) {
        if (!device_matches(device, record_.friendlyName, record_.devicePath)) continue;
        record_.friendlyName = device.friendlyName;
        record_.devicePath = device.devicePath;
        // The first match wins; if it fails to open, later matches are not tried.
        input_ = backend_.open_input(device);
        return input_ != nullptr;
    }
    return false;
}

void CaptureDevice::deliverFrame(const unsigned char* top_row, int stride) {
    if (!slot_.empty()) return;  // the capture thread still holds a frame: drop this one
    // The streaming thread owns picture_ only while the slot is empty, which the check above
    // guarantees.
    scaler_.scale(top_row, stride, picture_.data());
    slot_.fill(picture_.data());
}

unsigned char* CaptureDevice::takeFrame() {
    return slot_.held();
}

void CaptureDevice::returnFrame() {
    // Once cleared, the next deliverFrame can fill the slot again.
    slot_.clear();
}

void CaptureDevice::releaseInput() {
    if (!input_) return;
    // A failed stop is only reported, and the input is dropped regardless.
    if (!input_->stopStreaming()) report("Failed in Stop()!");
    input_.reset();
}

}  // namespace livecam
