#pragma once

#include <vector>

namespace livecam::test {

// A flat, single-coloured rectangle of the synthetic picture, in displayed coordinates
// (x to the right, y downwards from the top of the scene). Its place never changes, and
// nothing moves across it, so its interior survives coding and scaling.
struct synthetic_patch {
    int x;
    int y;
    int width;
    int height;
    unsigned char blue;
    unsigned char green;
    unsigned char red;
};

// A natural-looking moving picture as a camera delivers it: BGR24, rows bottom-up (the first
// row in memory is the bottom row of the scene). The upper two thirds hold a drifting colour
// gradient with a dark bar and a bright disc that move from frame to frame; the lower third
// holds the flat patches of synthetic_patches() on the gradient.
std::vector<unsigned char> synthetic_picture(int frame_index, int width = 320, int height = 240);

// The flat patches of synthetic_picture() for the same size.
std::vector<synthetic_patch> synthetic_patches(int width = 320, int height = 240);

// Uniform random bytes (deterministic for a seed), BGR24 rows bottom-up: a picture that
// no video coder can compress well.
std::vector<unsigned char> noise_picture(unsigned seed, int width = 320, int height = 240);

}  // namespace livecam::test
