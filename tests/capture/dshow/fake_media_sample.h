/*
 * An IMediaSample over a zero-filled buffer of a fixed size, meant to live on the test's stack.
 * Its reference count starts at 0 and only goes up and down, never freeing anything, so a test can
 * read references() to tell whether the code under test still holds the sample. The data length
 * always equals the buffer size, the getters for times report them as not set, and every setter
 * returns E_NOTIMPL.
 */
#pragma once

// A media sample of our own for driving the sample grabber callback directly: a buffer and a
// reference count that the test reads.

#include <vector>

#include "capture/dshow/directshow.h"

namespace livecam::test {

class fake_media_sample final : public IMediaSample {
public:
    explicit fake_media_sample(std::size_t size) : buffer_(size) {}

    // Reads 1 while a callback holds the sample and 0 after it has released it.
    LONG references() const { return references_; }
    BYTE* buffer() { return buffer_.data(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** object) override {
        if (id != IID_IUnknown && id != IID_IMediaSample) {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        *object = static_cast<IMediaSample*>(this);
        AddRef();
        return S_OK;
    }
    // Unlike usual COM objects, the count begins at 0 and reaching 0 deletes nothing.
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++references_); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(--references_); }

    HRESULT STDMETHODCALLTYPE GetPointer(BYTE** buffer) override {
        *buffer = buffer_.data();
        return S_OK;
    }
    LONG STDMETHODCALLTYPE GetSize() override { return static_cast<LONG>(buffer_.size()); }
    // SetActualDataLength is not implemented, so the reported length never differs from the full
    // buffer.
    LONG STDMETHODCALLTYPE GetActualDataLength() override { return GetSize(); }
    HRESULT STDMETHODCALLTYPE GetTime(REFERENCE_TIME*, REFERENCE_TIME*) override {
        return VFW_E_SAMPLE_TIME_NOT_SET;
    }
    HRESULT STDMETHODCALLTYPE SetTime(REFERENCE_TIME*, REFERENCE_TIME*) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE IsSyncPoint() override { return S_OK; }
    HRESULT STDMETHODCALLTYPE SetSyncPoint(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsPreroll() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetPreroll(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetActualDataLength(LONG) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMediaType(AM_MEDIA_TYPE** type) override {
        *type = nullptr;
        return S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE SetMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE IsDiscontinuity() override { return S_FALSE; }
    HRESULT STDMETHODCALLTYPE SetDiscontinuity(BOOL) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMediaTime(LONGLONG*, LONGLONG*) override {
        return VFW_E_MEDIA_TIME_NOT_SET;
    }
    HRESULT STDMETHODCALLTYPE SetMediaTime(LONGLONG*, LONGLONG*) override { return E_NOTIMPL; }

private:
    std::vector<BYTE> buffer_;
    LONG references_ = 0;
};

}  // namespace livecam::test
