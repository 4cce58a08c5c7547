// GDI+ builds on windows.h and objidl.h (which a lean windows.h leaves out).
// clang-format off
#include <windows.h>
#include <objidl.h>
#include <gdiplus.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "display/renderer.h"

// The logo is read and stretched with the GDI+ flat interface. The library never starts
// GDI+: the host process must have done so, otherwise loading fails like a missing file.

namespace livecam {

namespace {

namespace gdi = Gdiplus::DllExports;

constexpr const wchar_t* logo_path = L"skin/logo.bmp";
// A file claiming more pixels than this is no logo.
constexpr std::uint64_t largest_logo_pixels = 4096 * 4096;

struct image_disposer {
    void operator()(Gdiplus::GpImage* image) const { gdi::GdipDisposeImage(image); }
};
struct graphics_deleter {
    void operator()(Gdiplus::GpGraphics* graphics) const { gdi::GdipDeleteGraphics(graphics); }
};
using bitmap_ptr = std::unique_ptr<Gdiplus::GpBitmap, image_disposer>;
using graphics_ptr = std::unique_ptr<Gdiplus::GpGraphics, graphics_deleter>;

// The bits of a bitmap locked for reading as 24-bit rows of blue, green, red bytes.
class locked_bits {
public:
    locked_bits(Gdiplus::GpBitmap& bitmap, int width, int height) : bitmap_(bitmap) {
        const Gdiplus::GpRect whole(0, 0, width, height);
        locked_ = gdi::GdipBitmapLockBits(&bitmap_, &whole, Gdiplus::ImageLockModeRead,
                                          PixelFormat24bppRGB, &data_) == Gdiplus::Ok;
    }
    ~locked_bits() {
        if (locked_) gdi::GdipBitmapUnlockBits(&bitmap_, &data_);
    }
    locked_bits(const locked_bits&) = delete;
    locked_bits& operator=(const locked_bits&) = delete;

    bool locked() const { return locked_; }
    // Row `row` from the top; rows are Stride bytes apart, which may be more than
    // 3 x width.
    const unsigned char* row(int row) const {
        return static_cast<const unsigned char*>(data_.Scan0) +
               static_cast<std::ptrdiff_t>(row) * data_.Stride;
    }

private:
    Gdiplus::GpBitmap& bitmap_;
    Gdiplus::BitmapData data_{};
    bool locked_ = false;
};

bitmap_ptr load_file() {
    Gdiplus::GpBitmap* logo = nullptr;
    const Gdiplus::GpStatus status = gdi::GdipCreateBitmapFromFile(logo_path, &logo);
    bitmap_ptr owned(logo);
    if (status != Gdiplus::Ok || !owned) return nullptr;
    UINT width = 0;
    UINT height = 0;
    if (gdi::GdipGetImageWidth(owned.get(), &width) != Gdiplus::Ok ||
        gdi::GdipGetImageHeight(owned.get(), &height) != Gdiplus::Ok || width == 0 || height == 0 ||
        std::uint64_t{width} * height > largest_logo_pixels)
        return nullptr;
    return owned;
}

// Stretches the logo over width x height and stores it with rows bottom-up.
bool stretch_bottom_up(Gdiplus::GpBitmap& logo, int width, int height, unsigned char* buffer) {
    Gdiplus::GpBitmap* target_handle = nullptr;
    const Gdiplus::GpStatus created = gdi::GdipCreateBitmapFromScan0(
        width, height, 0, PixelFormat32bppARGB, nullptr, &target_handle);
    const bitmap_ptr target(target_handle);
    if (created != Gdiplus::Ok || !target) return false;
    Gdiplus::GpGraphics* graphics_handle = nullptr;
    const Gdiplus::GpStatus opened =
        gdi::GdipGetImageGraphicsContext(target.get(), &graphics_handle);
    const graphics_ptr graphics(graphics_handle);
    if (opened != Gdiplus::Ok || !graphics) return false;
    if (gdi::GdipDrawImageRectI(graphics.get(), &logo, 0, 0, width, height) != Gdiplus::Ok)
        return false;

    const locked_bits bits(*target, width, height);
    if (!bits.locked()) return false;
    const std::size_t row_bytes = static_cast<std::size_t>(width) * 3;
    for (int row = 0; row < height; ++row)
        std::memcpy(buffer + static_cast<std::size_t>(row) * row_bytes, bits.row(height - 1 - row),
                    row_bytes);
    return true;
}

}  // namespace

void load_logo(int width, int height, unsigned char* buffer) {
    if (width <= 0 || height <= 0 || buffer == nullptr) return;
    const bitmap_ptr logo = load_file();
    if (logo && stretch_bottom_up(*logo, width, height, buffer)) return;
    std::memset(buffer, 0xFF, static_cast<std::size_t>(width) * height * 3);
}

}  // namespace livecam
