// Windows' camera layer: DirectShow cameras through CaptureDeviceDShow, the test camera
// through streaming_camera_device.

#include "capture/camera_platform.h"

#include "capture/device_catalogue.h"
#include "capture/dshow/capture_device_dshow.h"
#include "capture/dshow/device_enumeration.h"
#include "capture/streaming_camera_device.h"
#include "capture/test_camera/test_pattern_camera.h"

namespace livecam {
namespace {

// Which camera device opens a device is known only when openDevice names it: the test camera
// goes through the streaming camera device, every other device through DirectShow.
class dshow_or_test_camera_device final : public camera_device {
public:
    bool openDevice(const std::string& friendlyName, const std::string& devicePath,
                    VideoManInputFormat& format) override {
        if (devicePath == test_camera_path)
            opened_ = std::make_unique<streaming_camera_device>(streaming_camera_source{
                listCaptureDevices,
                // Only a request for the test camera's path comes here, so the device that
                // matches it is the test camera.
                [](const CaptureDeviceRecord&) { return make_test_pattern_camera(); }});
        else
            opened_ = std::make_unique<CaptureDeviceDShow>();
        return opened_->openDevice(friendlyName, devicePath, format);
    }
    unsigned char* takeFrame() override { return opened_ ? opened_->takeFrame() : nullptr; }
    void returnFrame() override {
        if (opened_) opened_->returnFrame();
    }

private:
    std::unique_ptr<camera_device> opened_;
};

}  // namespace

void list_platform_cameras(std::vector<CaptureDeviceRecord>& devices) {
    visitVideoInputDevices([&devices](const CaptureDeviceRecord& device, IMoniker&) {
        devices.push_back(device);
        return false;
    });
}

std::vector<std::string> capture_device_names() {
    // Never balanced: the host's thread stays ready for COM from here on. The capture
    // driver's list is made without this, so a thread it starts on must be ready already.
    CoInitialize(nullptr);
    return friendly_names(naming_device_list());
}

std::unique_ptr<camera_device> make_camera_device() {
    return std::make_unique<dshow_or_test_camera_device>();
}

}  // namespace livecam
