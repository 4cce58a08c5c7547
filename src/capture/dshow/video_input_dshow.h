#pragma once

// The sample grabber's callback and the graph objects of one DirectShow camera: the side of
// CaptureDeviceDShow that the graph's streaming thread calls, as v4l2_camera's streaming
// thread calls streaming_camera_device on Linux.
//
// Threads: the graph objects are made, used and released on the thread that opens and
// destroys the camera. SampleCB runs on the graph's streaming thread and only fills an empty
// slot; the capture thread (CaptureDeviceDShow) only empties a full one. The slot is an
// atomic pointer: the sample's reference is taken before it is stored (release) and dropped
// before the slot is emptied.

#include <atomic>

#include "capture/dshow/com_ptr.h"
#include "capture/dshow/directshow.h"

namespace livecam {

class VideoInputDShow : public ISampleGrabberCB {
public:
    VideoInputDShow() = default;
    VideoInputDShow(const VideoInputDShow&) = delete;
    VideoInputDShow& operator=(const VideoInputDShow&) = delete;

    // IUnknown: the object is its own ISampleGrabberCB. The count does not govern the
    // object's life, which belongs to the capture driver: AddRef and Release return the
    // count as it was before and never destroy.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    // Keeps the sample in the slot when it is empty (S_OK); drops it when the capture thread
    // still holds one (S_FALSE).
    HRESULT STDMETHODCALLTYPE SampleCB(double sample_time, IMediaSample* sample) override;
    // Not used: the grabber is registered for SampleCB only.
    HRESULT STDMETHODCALLTYPE BufferCB(double sample_time, BYTE* buffer, LONG length) override;

    virtual ~VideoInputDShow() = default;

protected:
    // Empties the slot, releasing the sample it held.
    void releaseHeldSample();

    std::atomic<LONG> reference_count_{0};
    com_ptr<IGraphBuilder> graph_builder_;
    com_ptr<ICaptureGraphBuilder2> capture_graph_builder_;
    com_ptr<IMediaControl> media_control_;
    com_ptr<IBaseFilter> grabber_filter_;
    com_ptr<ISampleGrabber> grabber_;
    com_ptr<IBaseFilter> source_filter_;
    std::atomic<IMediaSample*> held_sample_{nullptr};
};

}  // namespace livecam
