/*
 * Applies the platform-independent rules for choosing a camera mode and for converting between
 * frame rates and 100 ns frame intervals. choose_camera_mode scans the modes once while tracking
 * three candidates.
 */
#include "capture/mode_choice.h"

#include <cmath>

namespace livecam {
namespace {

long area(camera_mode mode) {
    return static_cast<long>(mode.width) * mode.height;
}

// Whether the two sizes have the same aspect ratio, so that scaling one to the other
// distorts nothing.
bool same_shape(camera_mode a, camera_mode b) {
    // Cross-multiplying compares the ratios without division: 800x600 against 640x480 gives 384000
    // on both sides.
    return static_cast<long>(a.width) * b.height == static_cast<long>(b.width) * a.height;
}

}  // namespace

std::optional<camera_mode> choose_camera_mode(std::span<const camera_mode> modes,
                                              camera_mode requested) {
    std::optional<camera_mode> smallest_larger;
    std::optional<camera_mode> smallest_larger_same_shape;
    std::optional<camera_mode> largest;
    for (const camera_mode mode : modes) {
        if (mode == requested) return mode;
        const bool covers = mode.width >= requested.width && mode.height >= requested.height;
        // Strict comparisons keep the first of equally large modes. For 640x480 among 1280x720 and
        // 800x600, both cover, and 800x600 wins as smaller and of the same shape.
        if (covers && (!smallest_larger || area(mode) < area(*smallest_larger)))
            smallest_larger = mode;
        if (covers && same_shape(mode, requested) &&
            (!smallest_larger_same_shape || area(mode) < area(*smallest_larger_same_shape)))
            smallest_larger_same_shape = mode;
        if (!largest || area(mode) > area(*largest)) largest = mode;
    }
    if (smallest_larger_same_shape) return smallest_larger_same_shape;
    return smallest_larger ? smallest_larger : largest;
}

std::uint32_t frame_interval_for(double fps) {
    if (!(fps > 0)) return 0;
    const double interval = (1.0 / fps) * 10000000.0;
    // 30 fps gives 333333, and rates below about 0.0023 fps clamp to the 32-bit maximum.
    return interval >= 4294967295.0 ? 4294967295u : static_cast<std::uint32_t>(interval);
}

double frame_rate_from_interval(std::uint32_t frame_interval) {
    if (frame_interval == 0) return 0;
    // 333333 gives 3000.003 hundredths, which rounds to 3000, so the result is 30.0.
    return std::floor(10000000.0 / frame_interval * 100.0 + 0.5) / 100.0;
}

}  // namespace livecam
