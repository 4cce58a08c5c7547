#include "capture/capture_device.h"
#include "capture/device_catalogue.h"
#include "capture/dshow/capture_device_dshow.h"
#include "capture/platform_camera.h"

namespace livecam {
namespace {

// Which camera layer opens a device is known only when openDevice names it: the test camera
// goes through the portable device, every other device through DirectShow.
class windows_capture_device final : public CameraDevice {
public:
    bool openDevice(const std::string& friendlyName, const std::string& devicePath,
                    VideoManInputFormat& format) override {
        if (devicePath == test_camera_path)
            opened_ = std::make_unique<CaptureDevice>();
        else
            opened_ = std::make_unique<CaptureDeviceDShow>();
        return opened_->openDevice(friendlyName, devicePath, format);
    }
    unsigned char* takeFrame() override { return opened_ ? opened_->takeFrame() : nullptr; }
    void returnFrame() override {
        if (opened_) opened_->returnFrame();
    }

private:
    std::unique_ptr<CameraDevice> opened_;
};

}  // namespace

std::unique_ptr<CameraDevice> makePlatformCaptureDevice() {
    return std::make_unique<windows_capture_device>();
}

// DirectShow cameras are opened by CaptureDeviceDShow, never as a VideoInput.
std::unique_ptr<VideoInput> openPlatformVideoInput(const std::string&) {
    return nullptr;
}

}  // namespace livecam
