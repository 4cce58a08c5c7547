#pragma once

// A machine-readable stamp painted into test pictures: a frame counter and the capture time,
// in large black and white blocks that survive scaling and lossy coding, so a program can
// read a shown picture back and tell which frame it is and how old it is.

#include <cstdint>
#include <optional>

namespace livecam {

struct test_stamp {
    std::uint32_t frame_counter;
    std::uint32_t capture_ms;
};

// CLOCK_MONOTONIC in milliseconds, low 32 bits (wraps).
std::uint32_t monotonic_ms();

// Paints the stamp into a BGR24 picture with rows bottom-up (as a camera delivers it); the
// stamp fills the top quarter of the picture as displayed.
void paint_test_stamp(unsigned char* picture, int width, int height, test_stamp stamp);

// Reads the stamp from pixels as shown on screen: rows top-down, each 0x00RRGGBB. Empty when
// the pixels carry no valid stamp.
std::optional<test_stamp> read_test_stamp(const std::uint32_t* pixels, int width, int height);

}  // namespace livecam
