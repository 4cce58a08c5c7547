#pragma once

namespace livecam {

inline constexpr int pixel_format_bgr24 = 2;

// A requested or connected capture format.
struct VideoManInputFormat {
    int channels = 3;
    int bitsPerChannel = 8;
    int width = 0;
    int height = 0;  // positive: rows bottom-up
    double fps = 0;
    int pixelFormat = pixel_format_bgr24;
};

}  // namespace livecam
