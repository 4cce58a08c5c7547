#pragma once

// Drawing into Win32 windows with the Video for Windows DrawDib functions. The surface
// holds the device context of the current window (GetDC, released by ReleaseDC when the
// window changes and at the end) and one DrawDib instance set up once for each window and
// size, so that a picture costs one DrawDibDraw with unchanged parameters.
//
// Like the renderer that owns it, it is used from several threads (drawing on the thread
// that delivers pictures, resets on host threads) but only under the renderer owner's
// mutex.

// vfw.h builds on windows.h.
// clang-format off
#include <windows.h>
#include <vfw.h>
// clang-format on

#include <cstddef>
#include <cstdint>
#include <memory>
#include <type_traits>

#include "display/window_surface.h"

namespace livecam::win32 {

// A window's device context from GetDC, handed back with ReleaseDC.
class window_dc {
public:
    window_dc() = default;
    explicit window_dc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~window_dc() { release(); }
    window_dc(window_dc&& other) noexcept : window_(other.window_), dc_(other.dc_) {
        other.dc_ = nullptr;
    }
    window_dc& operator=(window_dc&& other) noexcept {
        if (this != &other) {
            release();
            window_ = other.window_;
            dc_ = other.dc_;
            other.dc_ = nullptr;
        }
        return *this;
    }

    HDC get() const { return dc_; }

private:
    void release() {
        if (dc_ != nullptr) ReleaseDC(window_, dc_);
        dc_ = nullptr;
    }

    HWND window_ = nullptr;
    HDC dc_ = nullptr;
};

class drawdib_surface final : public window_surface {
public:
    drawdib_surface();

    void use_window(std::int64_t window) override;
    void resize(int width, int height) override;
    void draw(const unsigned char* picture, int x, int y) override;
    std::uintptr_t drawing_context() const override {
        return reinterpret_cast<std::uintptr_t>(dc_.get());
    }

private:
    struct drawdib_closer {
        void operator()(HDRAWDIB drawdib) const { DrawDibClose(drawdib); }
    };

    void begin_drawing();

    // Declared before the DrawDib instance, so that DrawDib is closed before the context
    // it draws into is released.
    window_dc dc_;
    std::unique_ptr<std::remove_pointer_t<HDRAWDIB>, drawdib_closer> drawdib_;
    BITMAPINFOHEADER header_{};
    int width_ = 0;
    int height_ = 0;
    bool drawing_ready_ = false;  // DrawDibBegin succeeded for the current context and size
    // DIB rows of 24 bits start on 4-byte boundaries, while pictures are packed at
    // 3 x width bytes a row: for widths that need it, each picture is copied into these
    // padded rows before drawing. Null when the rows need no padding.
    std::unique_ptr<unsigned char[]> padded_;
    std::size_t padded_row_bytes_ = 0;
};

}  // namespace livecam::win32
