#pragma once

#include "livecam/export.h"

#ifdef __cplusplus
extern "C" {
#endif

// Display name of video capture device `index` (from 0), or null past the last device. The
// text belongs to the library and stays valid, unchanged, while the library is loaded.
LIVECAM_API const char* LIVECAM_CALL get_device_name_by_index(unsigned int index);

#ifdef __cplusplus
}
#endif
