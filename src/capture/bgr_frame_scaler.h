#pragma once

// Scales 24-bit BGR pictures of one size, stored with any row stride, into pictures of
// another size with rows bottom-up and no gaps. Made at set-up; scale allocates nothing.

#include <vector>

#include "capture/streaming_camera.h"
#include "ffmpeg/ffmpeg_handles.h"

namespace livecam {

class bgr_frame_scaler {
public:
    // False when libswscale has no converter between the two sizes.
    bool reset(camera_mode source, camera_mode destination);
    // Scales the source picture whose first row as displayed is `top_row`, `stride` bytes
    // from the next (negative for rows bottom-up), into `picture` of the destination size.
    void scale(const unsigned char* top_row, int stride, unsigned char* picture);

private:
    camera_mode source_{0, 0};
    camera_mode destination_{0, 0};
    converter_ptr converter_;
    std::vector<unsigned char> last_row_;  // the source's last row, padded for the converter
};

}  // namespace livecam
