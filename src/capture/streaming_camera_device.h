#pragma once

// The camera device for streaming cameras (streaming_camera.h): picks the device by name and
// path, sets the mode and rate, and hands frames of exactly the requested size, 24-bit BGR
// with rows bottom-up, through a one-frame slot. On Linux it opens every camera; on Windows
// only the test camera, DirectShow cameras being opened by CaptureDeviceDShow.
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
#include "capture/streaming_camera.h"
#include "capture/video_man_input_format.h"

namespace livecam {

// Where a streaming camera device finds its cameras: the platform's camera layer gives the
// machine's, tests give fake ones.
struct streaming_camera_source {
    std::function<void(std::vector<CaptureDeviceRecord>&)> list_devices;
    // Null when the device cannot be opened as a streaming camera.
    std::function<std::unique_ptr<streaming_camera>(const CaptureDeviceRecord&)> open_camera;
};

class streaming_camera_device final : public camera_device {
public:
    explicit streaming_camera_device(streaming_camera_source source);
    ~streaming_camera_device() override;
    streaming_camera_device(const streaming_camera_device&) = delete;
    streaming_camera_device& operator=(const streaming_camera_device&) = delete;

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
    void releaseCamera();

    streaming_camera_source source_;
    CaptureDeviceRecord record_;
    VideoManInputFormat format_;
    std::unique_ptr<streaming_camera> camera_;
    camera_mode source_size_{0, 0};
    bgr_frame_scaler scaler_;
    std::vector<unsigned char> picture_;
    frame_slot slot_;
};

}  // namespace livecam
