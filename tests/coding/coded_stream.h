#pragma once

// Helpers shared by the coding tests: owning the media records, encoding a run of synthetic
// pictures, and comparing pictures.

#include <memory>
#include <vector>

#include "coding/video_decoder.h"
#include "coding/video_encoder.h"

namespace livecam::test {

encoder_ptr make_encoder(bool weak_profile);
decoder_ptr make_decoder(int output_pixel_bytes = 3);

// What encode_frame returned for one picture, and the bytes it wrote.
struct coded_picture {
    int result;
    std::vector<unsigned char> bytes;
};

// Encodes synthetic pictures 0 .. count-1, one call each.
std::vector<coded_picture> encode_synthetic(video_encoder& encoder, int count);

// Encodes synthetic pictures 0 .. count-1 at any size with plain libx264 settings, every
// picture coded and drained; for streams that the actor's encoder cannot make.
std::vector<std::vector<unsigned char>> encode_synthetic_at(int width, int height, int count);

// Luma PSNR in dB between two BGR24 pictures of the same size.
double luma_psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b);

// Mean blue, green and red over a rectangle of a BGR24 picture given in memory rows.
struct mean_colour {
    double blue;
    double green;
    double red;
};
mean_colour region_mean(const std::vector<unsigned char>& picture, int width, int x, int row,
                        int region_width, int region_height);

}  // namespace livecam::test
