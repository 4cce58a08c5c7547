#pragma once

// Windows' camera device for DirectShow cameras, as streaming_camera_device over a
// v4l2_camera is Linux's: a graph of the camera's source filter, a sample grabber that takes
// only 24-bit RGB and calls back into this object, and a null renderer. Frames reach the
// capture thread through the one-sample slot without a copy; when the connected picture is
// not the requested size, or its rows are padded, takeFrame scales it into a picture of the
// requested size first.
//
// Threads: openDevice, the format dialog and destruction run on the thread that starts and
// stops capture; SampleCB runs on the graph's streaming thread; takeFrame and returnFrame run
// on the capture thread, which alone uses frame_bytes_, scaler_ and picture_ while it runs.

#include <string>
#include <vector>

#include "capture/bgr_frame_scaler.h"
#include "capture/camera_device.h"
#include "capture/capture_device_record.h"
#include "capture/dshow/video_input_dshow.h"
#include "capture/video_man_input_format.h"

namespace livecam {

class CaptureDeviceDShow final : public VideoInputDShow, public camera_device {
public:
    CaptureDeviceDShow() = default;
    ~CaptureDeviceDShow() override;

    bool openDevice(const std::string& friendlyName, const std::string& devicePath,
                    VideoManInputFormat& format) override;
    // The held sample's picture, or null when the slot is empty.
    unsigned char* takeFrame() override;
    // Releases the held sample and empties the slot.
    void returnFrame() override;

private:
    HRESULT createGraphObjects();
    HRESULT buildCaptureGraph(const VideoManInputFormat& requested);
    HRESULT bindCaptureDevice();
    HRESULT configureGrabber();
    // Readies takeFrame to hand over pictures of the requested size; false when it cannot.
    bool prepareDelivery(const VideoManInputFormat& requested);
    void stopGraph();
    void releaseGraph();

    VideoManInputFormat format_;
    unsigned char* frame_bytes_ = nullptr;
    CaptureDeviceRecord record_;
    camera_mode connected_size_{0, 0};
    int row_stride_ = 0;  // bytes from one connected row to the next, padded to 4
    bool scaled_ = false;
    bgr_frame_scaler scaler_;
    std::vector<unsigned char> picture_;
};

}  // namespace livecam
