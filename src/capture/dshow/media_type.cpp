/*
 * Frees DirectShow media types and reads their video format. The deleter frees a type's contents
 * before the type itself, videoInfo checks the block's kind and size before casting, and frame
 * rates go through frame_rate_from_interval.
 */
#include "capture/dshow/media_type.h"

#include <limits>

#include "capture/mode_choice.h"

namespace livecam {

void freeMediaTypeContents(AM_MEDIA_TYPE& type) {
    if (type.pbFormat) CoTaskMemFree(type.pbFormat);
    // Resetting each field after freeing makes a second call on the same type do nothing.
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    if (type.pUnk) type.pUnk->Release();
    type.pUnk = nullptr;
}

void media_type_deleter::operator()(AM_MEDIA_TYPE* type) const {
    freeMediaTypeContents(*type);
    CoTaskMemFree(type);
}

VIDEOINFOHEADER* videoInfo(const AM_MEDIA_TYPE& type) {
    if (type.formattype != FORMAT_VideoInfo || type.pbFormat == nullptr ||
        type.cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
}

double frameRateFromTimePerFrame(REFERENCE_TIME time_per_frame) {
    // Times beyond 32 bits also give 0. For example, 333333 gives 30.0.
    if (time_per_frame <= 0 || time_per_frame > std::numeric_limits<std::uint32_t>::max()) return 0;
    return frame_rate_from_interval(static_cast<std::uint32_t>(time_per_frame));
}

}  // namespace livecam
