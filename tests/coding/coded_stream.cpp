#include "coded_stream.h"

#include <cmath>

#include "support/synthetic_picture.h"

namespace livecam::test {

encoder_handle make_encoder(bool weak_profile) {
    encoder_handle encoder{new video_encoder{}};
    init_encoder(*encoder, weak_profile);
    return encoder;
}

decoder_handle make_decoder() {
    decoder_handle decoder{new video_decoder{}};
    init_decoder(*decoder);
    return decoder;
}

std::vector<coded_picture> encode_synthetic(video_encoder& encoder, int count) {
    std::vector<coded_picture> coded;
    std::vector<unsigned char> output(encoded_buffer_size);
    for (int index = 0; index < count; ++index) {
        const std::vector<unsigned char> picture = synthetic_picture(index);
        const int result = encode_frame(encoder, picture.data(), output.data());
        coded.push_back({result, result > 0 ? std::vector<unsigned char>(output.begin(),
                                                                         output.begin() + result)
                                            : std::vector<unsigned char>{}});
    }
    return coded;
}

namespace {

double luma(const unsigned char* pixel) {
    return 0.114 * pixel[0] + 0.587 * pixel[1] + 0.299 * pixel[2];
}

}  // namespace

double luma_psnr(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b) {
    double squared_error = 0;
    const std::size_t pixels = a.size() / 3;
    for (std::size_t pixel = 0; pixel < pixels; ++pixel) {
        const double difference = luma(&a[3 * pixel]) - luma(&b[3 * pixel]);
        squared_error += difference * difference;
    }
    const double mean = squared_error / static_cast<double>(pixels);
    return mean == 0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mean);
}

mean_colour region_mean(const std::vector<unsigned char>& picture, int width, int x, int row,
                        int region_width, int region_height) {
    mean_colour sum{0, 0, 0};
    for (int r = row; r < row + region_height; ++r) {
        for (int c = x; c < x + region_width; ++c) {
            const unsigned char* pixel = &picture[(static_cast<std::size_t>(r) * width + c) * 3];
            sum.blue += pixel[0];
            sum.green += pixel[1];
            sum.red += pixel[2];
        }
    }
    const double count = static_cast<double>(region_width) * region_height;
    return {sum.blue / count, sum.green / count, sum.red / count};
}

}  // namespace livecam::test
