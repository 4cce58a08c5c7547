#include "stamp_pictures.h"

#include <cstddef>

namespace livecam::test {

std::vector<std::uint32_t> shown_pixels(const unsigned char* bottom_up_bgr, int width, int height) {
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const unsigned char* row =
            bottom_up_bgr + static_cast<std::ptrdiff_t>(height - 1 - y) * width * 3;
        for (int x = 0; x < width; ++x) {
            const unsigned char* bgr = row + x * 3;
            pixels[static_cast<std::size_t>(y) * width + x] =
                std::uint32_t{bgr[2]} << 16 | std::uint32_t{bgr[1]} << 8 | bgr[0];
        }
    }
    return pixels;
}

}  // namespace livecam::test
