/*
 * Puts a streaming_camera behind the camera_device interface. openDevice binds the first listed
 * device matching the given name and path through the source callbacks, sets a mode for the
 * requested size, resets the scaler from the delivered size to the requested one, and starts the
 * stream. Frames then arrive on the camera's thread in deliverFrame, which scales into picture_
 * and fills the one-frame slot; the capture thread reads the frame with takeFrame and frees it
 * with returnFrame. Every failed open and the destructor go through releaseCamera, which stops the
 * stream and drops the camera.
 */
#include "capture/streaming_camera_device.h"

#include "capture/device_catalogue.h"
#include "capture/mode_choice.h"
#include "logging/log_handler.h"

namespace livecam {
namespace {

// To the host's log handler, or to standard error without one.
void report(const std::string& line) {
    log_or_print(LIVECAM_LOG_ERROR, line);
}

}  // namespace

streaming_camera_device::streaming_camera_device(streaming_camera_source source)
    : source_(std::move(source)) {}

streaming_camera_device::~streaming_camera_device() {
    // deliverFrame uses slot_, picture_ and scaler_, which are destroyed before camera_, so the
    // stream has to stop here first.
    releaseCamera();
}

bool streaming_camera_device::openDevice(const std::string& friendlyName,
                                         const std::string& devicePath,
                                         VideoManInputFormat& format) {
    // Stored before prepareMedia because bindCaptureDevice matches against these; a match then
    // replaces them with the listed device's own name and path.
    record_.friendlyName = friendlyName;
    record_.devicePath = devicePath;
    if (!prepareMedia(format)) {
        report("Failed preparing media! ");
        report("friendlyName: " + record_.friendlyName);
        report("devicePath: " + record_.devicePath);
        releaseCamera();
        return false;
    }
    // A zero or negative requested or delivered size would give an empty picture and a meaningless
    // scale, so the open fails here.
    if (format_.width <= 0 || format_.height <= 0 || source_size_.width <= 0 ||
        source_size_.height <= 0) {
        releaseCamera();
        return false;
    }
    if (!scaler_.reset(source_size_, {format_.width, format_.height})) {
        releaseCamera();
        return false;
    }
    // Requested width x height x 3 BGR bytes, for example 640 x 480 gives 921600. It is sized
    // before streaming starts, so the first deliverFrame finds it ready.
    picture_.assign(static_cast<std::size_t>(format_.width) * format_.height * 3, 0);
    // The sink captures this, so the stream must be stopped before the object goes.
    if (!camera_->startStreaming(
            [this](const unsigned char* top_row, int stride) { deliverFrame(top_row, stride); })) {
        report("Failed running camera!");
        releaseCamera();
        return false;
    }
    // The negated test also catches NaN. A rate read back as zero, negative or NaN becomes 30.
    if (!(format_.fps > 0)) format_.fps = 30.0;
    // The caller's format is written only on success.
    format = format_;
    return true;
}

bool streaming_camera_device::prepareMedia(const VideoManInputFormat& requested) {
    if (!bindCaptureDevice()) return false;
    const camera_mode wanted{requested.width, requested.height};
    // If the camera lists no mode that can be chosen, the open fails.
    const auto mode = choose_camera_mode(camera_->modes(), wanted);
    if (!mode) return false;
    // The camera may deliver a size other than the chosen mode. source_size_ keeps what it
    // actually delivers, and that is what the scaler works from.
    const auto delivered = camera_->setMode(*mode, frame_interval_for(requested.fps));
    if (!delivered) return false;
    source_size_ = *delivered;
    // Frames are scaled to the requested size when the camera has no mode of that size.
    format_ = VideoManInputFormat{};
    format_.width = requested.width;
    format_.height = requested.height;
    // The rate comes from what the camera reports after setMode, not from the request.
    format_.fps = frame_rate_from_interval(camera_->frameInterval());
    return true;
}

bool streaming_camera_device::bindCaptureDevice() {
    std::vector<CaptureDeviceRecord> devices;
    source_.list_devices(devices);
    for (const auto& device : devices) {
        // Only the first match is used. If that device cannot be opened, the bind fails without
        // trying later entries.
        if (!device_matches(device, record_.friendlyName, record_.devicePath)) continue;
        record_.friendlyName = device.friendlyName;
        record_.devicePath = device.devicePath;
        camera_ = source_.open_camera(device);
        return camera_ != nullptr;
    }
    return false;
}

void streaming_camera_device::deliverFrame(const unsigned char* top_row, int stride) {
    // A full slot means the capture thread owns picture_, so scaling over it would change a frame
    // that is being read.
    if (!slot_.empty()) return;  // the capture thread still holds a frame: drop this one
    scaler_.scale(top_row, stride, picture_.data());
    // Filled only after scaling completes, so the capture thread never sees a partly written
    // picture.
    slot_.fill(picture_.data());
}

unsigned char* streaming_camera_device::takeFrame() {
    return slot_.held();
}

void streaming_camera_device::returnFrame() {
    slot_.clear();
}

void streaming_camera_device::releaseCamera() {
    // Without a camera this does nothing, so the destructor's call after a failed open has no
    // effect.
    if (!camera_) return;
    if (!camera_->stopStreaming()) report("Failed in Stop()!");
    camera_.reset();
}

}  // namespace livecam
