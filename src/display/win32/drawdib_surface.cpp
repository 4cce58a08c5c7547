#include "display/win32/drawdib_surface.h"

#include <cstring>

namespace livecam {

std::unique_ptr<window_surface> create_window_surface() {
    return std::make_unique<win32::drawdib_surface>();
}

int surface_pixel_bytes() {
    return 3;
}

void convert_to_surface_pixels(const unsigned char* bgr24, int width, int height,
                               unsigned char* picture) {
    std::memcpy(picture, bgr24, static_cast<std::size_t>(width) * height * 3);
}

namespace win32 {

namespace {

constexpr UINT same_dc_and_parameters = DDF_SAME_HDC | DDF_SAME_DRAW;

std::size_t packed_row_bytes(int width) {
    return static_cast<std::size_t>(width) * 3;
}

// DIB rows are padded to a multiple of 4 bytes.
std::size_t dib_row_bytes(int width) {
    return (packed_row_bytes(width) + 3) / 4 * 4;
}

}  // namespace

drawdib_surface::drawdib_surface() : drawdib_(DrawDibOpen()) {
    header_.biSize = sizeof(BITMAPINFOHEADER);
    header_.biPlanes = 1;
    header_.biBitCount = 24;
    header_.biCompression = BI_RGB;
}

void drawdib_surface::use_window(std::int64_t window) {
    if (drawdib_) DrawDibEnd(drawdib_.get());
    drawing_ready_ = false;
    // The old context goes back before the new one is taken. The handle is the low 32
    // bits of the reference; 0 means no window (GetDC would give the whole screen's).
    dc_ = window_dc();
    const auto handle = static_cast<std::uintptr_t>(static_cast<std::uint32_t>(window));
    if (handle != 0) dc_ = window_dc(reinterpret_cast<HWND>(handle));
    begin_drawing();
}

void drawdib_surface::resize(int width, int height) {
    width_ = width;
    height_ = height;
    header_.biWidth = width;
    header_.biHeight = height;  // positive: the first row in memory is the bottom row
    padded_.reset();
    padded_row_bytes_ = 0;
    if (width > 0 && height > 0 && dib_row_bytes(width) != packed_row_bytes(width)) {
        padded_row_bytes_ = dib_row_bytes(width);
        padded_ =
            std::make_unique<unsigned char[]>(padded_row_bytes_ * static_cast<std::size_t>(height));
    }
    begin_drawing();
}

void drawdib_surface::begin_drawing() {
    if (!drawdib_) return;
    DrawDibEnd(drawdib_.get());
    drawing_ready_ =
        dc_.get() != nullptr && width_ > 0 && height_ > 0 &&
        DrawDibBegin(drawdib_.get(), dc_.get(), width_, height_, &header_, width_, height_, 0);
}

void drawdib_surface::draw(const unsigned char* picture, int x, int y) {
    if (!drawing_ready_ || picture == nullptr) return;
    const unsigned char* bits = picture;
    if (padded_) {
        const std::size_t row_bytes = packed_row_bytes(width_);
        for (int row = 0; row < height_; ++row)
            std::memcpy(padded_.get() + static_cast<std::size_t>(row) * padded_row_bytes_,
                        picture + static_cast<std::size_t>(row) * row_bytes, row_bytes);
        bits = padded_.get();
    }
    // DrawDib only reads the bits; its signature predates const.
    DrawDibDraw(drawdib_.get(), dc_.get(), x, y, width_, height_, &header_,
                const_cast<unsigned char*>(bits), 0, 0, width_, height_, same_dc_and_parameters);
}

}  // namespace win32
}  // namespace livecam
