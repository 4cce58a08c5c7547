#pragma once

// One camera opened for the capture driver: picks the device by name and path, sets the
// mode and rate, and hands frames of exactly the requested size, 24-bit BGR with rows
// bottom-up, through a one-frame slot.
//
// Threads: openDevice and destruction run on the thread that starts and stops capture; the
// camera's streaming thread calls deliverFrame; takeFrame and returnFrame run on the
// capture thread. The picture buffer belongs to the streaming thread while the slot is
// empty and to the capture thread while it is full. The scaler is set up before the stream
// starts.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "capture/bgr_frame_scaler.h"
#include "capture/camera_device.h"
#include "capture/capture_device_record.h"
#include "capture/frame_slot.h"
#include "capture/video_input.h"
#include "capture/video_man_input_format.h"

namespace livecam {

// Where a capture device finds its cameras; tests put fake cameras behind it.
struct camera_backend {
    std::function<void(std::vector<CaptureDeviceRecord>&)> list_devices;
    std::function<std::unique_ptr<VideoInput>(const CaptureDeviceRecord&)> open_input;
};

// The machine's cameras and the test camera.
camera_backend system_camera_backend();

// Whether a listed device answers a request: an empty text matches anything, a given one
// must be equal byte for byte.
bool device_matches(const CaptureDeviceRecord& device, const std::string& friendlyName,
                    const std::string& devicePath);

class CaptureDevice final : public CameraDevice {
public:
    explicit CaptureDevice(camera_backend backend = system_camera_backend());
    ~CaptureDevice() override;
    CaptureDevice(const CaptureDevice&) = delete;
    CaptureDevice& operator=(const CaptureDevice&) = delete;

    // Opens the first listed device that matches and starts it; on success `format` holds
    // the connected format. On failure a message is on standard error and nothing is open.
    bool openDevice(const std::string& friendlyName, const std::string& devicePath,
                    VideoManInputFormat& format) override;
    // The held frame (width x height x 3 bytes), or null when none is held.
    unsigned char* takeFrame() override;
    // Gives the held frame back so that the next one can be held.
    void returnFrame() override;

private:
    bool prepareMedia(const VideoManInputFormat& requested);
    bool bindCaptureDevice();
    void deliverFrame(const unsigned char* top_row, int stride);
    void releaseInput();

    camera_backend backend_;
    CaptureDeviceRecord record_;
    VideoManInputFormat format_;
    std::unique_ptr<VideoInput> input_;
    camera_mode source_size_{0, 0};
    bgr_frame_scaler scaler_;
    std::vector<unsigned char> picture_;
    frame_slot slot_;
};

}  // namespace livecam
