#include "capture/capture_device.h"

#include <cstring>
#include <iostream>

#include "capture/device_catalogue.h"
#include "capture/mode_choice.h"
#include "capture/platform_camera.h"
#include "capture/test_camera/test_pattern_input.h"

extern "C" {
#include <libswscale/swscale.h>
}

namespace livecam {
namespace {

// Room behind the copied last row of a camera picture for libswscale's reads past the end
// of a row.
constexpr std::size_t row_slack_bytes = 64;

void report(const std::string& line) {
    std::cerr << line << std::endl;
}

}  // namespace

camera_backend system_camera_backend() {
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

void CaptureDevice::converter_deleter::operator()(SwsContext* context) const {
    sws_freeContext(context);
}

CaptureDevice::CaptureDevice(camera_backend backend) : backend_(std::move(backend)) {}

CaptureDevice::~CaptureDevice() {
    releaseInput();
}

bool CaptureDevice::openDevice(const std::string& friendlyName, const std::string& devicePath,
                               VideoManInputFormat& format) {
    record_.friendlyName = friendlyName;
    record_.devicePath = devicePath;
    if (!prepareMedia(format)) {
        report("Failed preparing media! ");
        report("friendlyName: " + record_.friendlyName);
        report("devicePath: " + record_.devicePath);
        releaseInput();
        return false;
    }
    if (format_.width <= 0 || format_.height <= 0 || source_size_.width <= 0 ||
        source_size_.height <= 0) {
        releaseInput();
        return false;
    }
    converter_.reset(sws_getContext(source_size_.width, source_size_.height, AV_PIX_FMT_BGR24,
                                    format_.width, format_.height, AV_PIX_FMT_BGR24, SWS_BILINEAR,
                                    nullptr, nullptr, nullptr));
    if (!converter_) {
        releaseInput();
        return false;
    }
    picture_.assign(static_cast<std::size_t>(format_.width) * format_.height * 3, 0);
    last_row_.assign(static_cast<std::size_t>(source_size_.width) * 3 + row_slack_bytes, 0);
    if (!input_->startStreaming(
            [this](const unsigned char* top_row, int stride) { deliverFrame(top_row, stride); })) {
        report("Failed running camera!");
        releaseInput();
        return false;
    }
    if (!(format_.fps > 0)) format_.fps = 30.0;
    format = format_;
    return true;
}

bool CaptureDevice::prepareMedia(const VideoManInputFormat& requested) {
    if (!bindCaptureDevice()) return false;
    const camera_mode wanted{requested.width, requested.height};
    const auto mode = choose_camera_mode(input_->modes(), wanted);
    if (!mode) return false;
    const auto delivered = input_->setMode(*mode, frame_interval_for(requested.fps));
    if (!delivered) return false;
    source_size_ = *delivered;
    // Frames are scaled to the requested size when the camera has no mode of that size.
    format_ = VideoManInputFormat{};
    format_.width = requested.width;
    format_.height = requested.height;
    format_.fps = frame_rate_from_interval(input_->frameInterval());
    return true;
}

bool CaptureDevice::bindCaptureDevice() {
    std::vector<CaptureDeviceRecord> devices;
    backend_.list_devices(devices);
    for (const auto& device : devices) {
        if (!device_matches(device, record_.friendlyName, record_.devicePath)) continue;
        record_.friendlyName = device.friendlyName;
        record_.devicePath = device.devicePath;
        input_ = backend_.open_input(device);
        return input_ != nullptr;
    }
    return false;
}

void CaptureDevice::deliverFrame(const unsigned char* top_row, int stride) {
    if (!slot_.empty()) return;  // the capture thread still holds a frame: drop this one
    const int row_bytes = format_.width * 3;
    unsigned char* const bottom_up[] = {
        picture_.data() + static_cast<std::ptrdiff_t>(format_.height - 1) * row_bytes};
    const int destination_stride[] = {-row_bytes};
    const int source_stride[] = {stride};
    const auto scale_rows = [&](const unsigned char* rows, int first, int count) {
        const unsigned char* const source[] = {rows};
        sws_scale(converter_.get(), source, source_stride, first, count, bottom_up,
                  destination_stride);
    };
    // libswscale reads a little past the end of a row, and a camera buffer may end where its
    // mapping ends: the last row is scaled from a padded copy, in a second slice.
    const int rows_before_last = source_size_.height - 1;
    const unsigned char* last_row =
        top_row + static_cast<std::ptrdiff_t>(rows_before_last) * stride;
    if (rows_before_last > 0) scale_rows(top_row, 0, rows_before_last);
    std::memcpy(last_row_.data(), last_row, static_cast<std::size_t>(source_size_.width) * 3);
    scale_rows(last_row_.data(), rows_before_last, 1);
    slot_.fill(picture_.data());
}

unsigned char* CaptureDevice::takeFrame() {
    return slot_.held();
}

void CaptureDevice::returnFrame() {
    slot_.clear();
}

void CaptureDevice::releaseInput() {
    if (!input_) return;
    if (!input_->stopStreaming()) report("Failed in Stop()!");
    input_.reset();
    converter_.reset();
}

}  // namespace livecam
