#pragma once

// The encoder's colour conversion: a packed BGR24 picture into the three planes of a YUV420P
// picture of the same size, BT.601 with video range (Y 16-235), as libswscale makes it. Each
// chroma sample is taken from the 2 x 2 pixels it covers. Done by libyuv's vector code, two
// rows at a time through a work buffer of the caller's, so that nothing is allocated.

#include <cstddef>

extern "C" {
struct AVFrame;
}

namespace livecam {

// source: width x height pixels of 3 bytes in the order blue, green, red, rows of 3 x width
// bytes one after another, the first row in memory becoming the top row. target: an
// allocated YUV420P picture of width x height. work: conversion_work_size(width) bytes.
// Reads nothing outside the source picture.
void convert_bgr24_to_yuv420p(const unsigned char* source, int width, int height, AVFrame& target,
                              unsigned char* work);
std::size_t conversion_work_size(int width);

}  // namespace livecam
