#include "support/synthetic_picture.h"

#include <cstdint>

namespace livecam::test {

namespace {

struct colour {
    int blue;
    int green;
    int red;
};

unsigned char clamp_byte(int value) {
    return static_cast<unsigned char>(value < 0 ? 0 : value > 255 ? 255 : value);
}

// The scene at displayed pixel (x, y) of frame `frame`.
colour scene_at(int x, int y, int frame, int width, int height,
                const std::vector<synthetic_patch>& patches) {
    for (const synthetic_patch& patch : patches) {
        if (x >= patch.x && x < patch.x + patch.width && y >= patch.y &&
            y < patch.y + patch.height) {
            return {patch.blue, patch.green, patch.red};
        }
    }
    // A gradient that drifts two pixels a frame to the right.
    const int drift = x + 2 * frame;
    colour pixel{60 + 120 * (drift % width) / width, 50 + 140 * y / height, 200 - 150 * x / width};
    const int moving_band = 2 * height / 3;
    if (y >= moving_band) return pixel;

    // A dark vertical bar with sharp edges crossing the band four pixels a frame.
    const int bar_x = (4 * frame) % width;
    const int bar_width = width / 12;
    if (x >= bar_x && x < bar_x + bar_width) return {20, 25, 30};

    // A bright disc going round the middle of the band.
    const int radius = height / 10;
    const int centre_x = width / 2 + (width / 4) * ((frame % 40) - 20) / 20;
    const int centre_y = moving_band / 2 + ((frame / 5) % 2 == 0 ? -radius / 2 : radius / 2);
    const int dx = x - centre_x;
    const int dy = y - centre_y;
    if (dx * dx + dy * dy <= radius * radius) return {60, 230, 240};
    return pixel;
}

}  // namespace

std::vector<synthetic_patch> synthetic_patches(int width, int height) {
    const int patch_width = width / 8;
    const int patch_height = height / 6;
    const int top = 3 * height / 4;
    return {
        {width / 16, top, patch_width, patch_height, 40, 40, 200},                    // red
        {width / 16 + width / 4, top, patch_width, patch_height, 40, 180, 40},        // green
        {width / 16 + width / 2, top, patch_width, patch_height, 200, 60, 40},        // blue
        {width / 16 + 3 * width / 4, top, patch_width, patch_height, 220, 220, 220},  // white
    };
}

std::vector<unsigned char> synthetic_picture(int frame_index, int width, int height) {
    std::vector<unsigned char> picture(static_cast<std::size_t>(width) * height * 3);
    const std::vector<synthetic_patch> patches = synthetic_patches(width, height);
    for (int y = 0; y < height; ++y) {
        // Rows bottom-up: the scene's top row is the last row in memory.
        unsigned char* row = picture.data() + static_cast<std::size_t>(height - 1 - y) * width * 3;
        for (int x = 0; x < width; ++x) {
            const colour pixel = scene_at(x, y, frame_index, width, height, patches);
            row[3 * x] = clamp_byte(pixel.blue);
            row[3 * x + 1] = clamp_byte(pixel.green);
            row[3 * x + 2] = clamp_byte(pixel.red);
        }
    }
    return picture;
}

std::vector<unsigned char> noise_picture(unsigned seed, int width, int height) {
    std::vector<unsigned char> picture(static_cast<std::size_t>(width) * height * 3);
    std::uint32_t state = seed * 2654435761u + 1u;
    for (unsigned char& byte : picture) {
        // xorshift32
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<unsigned char>(state >> 24);
    }
    return picture;
}

}  // namespace livecam::test
