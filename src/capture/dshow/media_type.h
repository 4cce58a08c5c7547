#pragma once

// Media types as DirectShow hands them out: the format block and the type itself are
// allocated with CoTaskMemAlloc and freed by whoever receives them.

#include <cstdint>
#include <memory>

#include "capture/dshow/directshow.h"

namespace livecam {

// Frees what a media type points to (its format block and its object), not the type.
void freeMediaTypeContents(AM_MEDIA_TYPE& type);

struct media_type_deleter {
    void operator()(AM_MEDIA_TYPE* type) const;
};
// A media type from an enumerator, freed with its contents.
using media_type_ptr = std::unique_ptr<AM_MEDIA_TYPE, media_type_deleter>;

// The type's VIDEOINFOHEADER, or null when it carries another kind of format block.
VIDEOINFOHEADER* videoInfo(const AM_MEDIA_TYPE& type);

// 10,000,000 / average time per frame kept to two decimal places; 0 when the time per
// frame is not positive.
double frameRateFromTimePerFrame(REFERENCE_TIME time_per_frame);

}  // namespace livecam
