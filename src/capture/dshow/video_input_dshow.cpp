/*
 * Implements the sample grabber callback as a COM object with a fixed life and a one-sample
 * handoff. SampleCB, on the streaming thread, keeps a referenced sample only while the slot is
 * empty. releaseHeldSample, on the capture side, lets it go and empties the slot.
 */
#include "capture/dshow/video_input_dshow.h"

namespace livecam {

HRESULT STDMETHODCALLTYPE VideoInputDShow::QueryInterface(REFIID id, void** object) {
    if (object == nullptr) return E_POINTER;
    if (id == IID_IUnknown || id == IID_ISampleGrabberCB) {
        *object = static_cast<ISampleGrabberCB*>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE VideoInputDShow::AddRef() {
    return static_cast<ULONG>(reference_count_.fetch_add(1));
}

ULONG STDMETHODCALLTYPE VideoInputDShow::Release() {
    return static_cast<ULONG>(reference_count_.fetch_sub(1));
}

HRESULT STDMETHODCALLTYPE VideoInputDShow::SampleCB(double, IMediaSample* sample) {
    if (sample == nullptr) return E_POINTER;
    // A full slot means the capture thread is not done with the last sample, so this one is
    // dropped without taking a reference.
    if (held_sample_.load(std::memory_order_acquire) != nullptr) return S_FALSE;
    sample->AddRef();
    held_sample_.store(sample, std::memory_order_release);
    return S_OK;
}

HRESULT STDMETHODCALLTYPE VideoInputDShow::BufferCB(double, BYTE*, LONG) {
    return E_NOTIMPL;
}

void VideoInputDShow::releaseHeldSample() {
    if (IMediaSample* sample = held_sample_.load(std::memory_order_acquire)) {
        // Releasing before clearing keeps the slot full until the sample is let go, so SampleCB
        // cannot store a new one meanwhile.
        sample->Release();
        held_sample_.store(nullptr, std::memory_order_release);
    }
}

}  // namespace livecam
