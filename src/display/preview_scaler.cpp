#include "display/preview_scaler.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstddef>

namespace livecam {

namespace {

// libswscale's vector code may store a few bytes beyond the last pixel of a row; the
// buffer keeps that slack so such stores stay inside it.
constexpr std::size_t scaler_slack_bytes = 64;

}  // namespace

void sws_context_deleter::operator()(SwsContext* context) const {
    sws_freeContext(context);
}

void reset_scaler(preview_scaler& scaler, int source_width, int source_height,
                  int destination_width, int destination_height) {
    scaler.converter.reset();
    scaler.buffer.reset();
    scaler.source_width = source_width;
    scaler.source_height = source_height;
    scaler.destination_width = destination_width;
    if (source_width <= 0 || source_height <= 0 || destination_width <= 0 ||
        destination_height <= 0)
        return;
    // Both sides are declared RGB24: the three bytes of a pixel are carried over as they
    // are, so BGR pictures stay BGR.
    scaler.converter.reset(sws_getContext(source_width, source_height, AV_PIX_FMT_RGB24,
                                          destination_width, destination_height, AV_PIX_FMT_RGB24,
                                          SWS_POINT, nullptr, nullptr, nullptr));
    if (!scaler.converter) return;
    const std::size_t size = static_cast<std::size_t>(destination_width) * destination_height * 3;
    scaler.buffer.reset(new unsigned char[size + scaler_slack_bytes]);
}

unsigned char* scale_frame(preview_scaler& scaler, const unsigned char* source) {
    if (!scaler.converter || source == nullptr) return nullptr;
    const std::uint8_t* const source_planes[] = {source};
    const int source_strides[] = {3 * scaler.source_width};
    std::uint8_t* const destination_planes[] = {scaler.buffer.get()};
    const int destination_strides[] = {3 * scaler.destination_width};
    sws_scale(scaler.converter.get(), source_planes, source_strides, 0, scaler.source_height,
              destination_planes, destination_strides);
    return scaler.buffer.get();
}

void free_scaler(preview_scaler* scaler) {
    delete scaler;
}

}  // namespace livecam
