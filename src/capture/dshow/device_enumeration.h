#pragma once

// The video input devices as DirectShow's system device enumerator reports them.

#include <functional>

#include "capture/capture_device_record.h"
#include "capture/dshow/directshow.h"

namespace livecam {

// Calls `visit` with the record and moniker of each video input device whose
// "FriendlyName" can be read, in the enumerator's order, until `visit` returns true.
// Expects COM to be initialised on the calling thread; without it nothing is visited.
void visitVideoInputDevices(
    const std::function<bool(const CaptureDeviceRecord& device, IMoniker& moniker)>& visit);

}  // namespace livecam
