#pragma once

// The platform side of drawing: shows pictures (rows bottom-up) in a host window, in the
// pixel layout the platform's windows take without conversion (surface_pixel_bytes). One
// implementation exists per platform, in its own folder (x11/ on Linux, win32/ on Windows);
// the build picks the folder. Like the renderer that owns it, a surface locks nothing: every
// call is made under the renderer owner's mutex.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace livecam {

class window_surface {
public:
    virtual ~window_surface() = default;

    // Targets another window (the host's reference, 0 for none). The drawing context of
    // the previous window is released and one is made for the new window.
    virtual void use_window(std::int64_t window) = 0;
    // Prepares for pictures of width x height; 0 x 0 draws nothing.
    virtual void resize(int width, int height) = 0;
    // Shows a picture of the last resize's size in the surface layout, unscaled, with its
    // top-left corner at (x, y) of the window. Does nothing without a usable window.
    virtual void draw(const unsigned char* picture, int x, int y) = 0;

    // The image draw() fills, for a producer that writes a picture of the last resize's size
    // straight into it: pixels of the surface layout, rows top-down, row_bytes apart. Empty
    // when the surface keeps no such image (no usable window, a window of another pixel
    // layout, a platform that draws from the caller's picture).
    struct image_rows {
        unsigned char* top_row = nullptr;
        std::size_t row_bytes = 0;
    };
    virtual image_rows writable_image() { return {}; }
    // Shows the image as draw() does, with nothing copied into it first.
    virtual void draw_image(int /*x*/, int /*y*/) {}
    // Copies the image into `picture` (surface layout, rows bottom-up).
    virtual void read_image(unsigned char* /*picture*/) const {}
    // The platform's handle of the current drawing context (an X11 graphics context, a
    // Win32 device context), 0 when there is none.
    virtual std::uintptr_t drawing_context() const = 0;
};

std::unique_ptr<window_surface> create_window_surface();

// The surface layout: each pixel blue, green, red and, when this is 4, an alpha byte of 0xFF.
// 3 on Windows (a DIB's pixels), 4 on X11 (the usual TrueColor pixel).
int surface_pixel_bytes();
// Converts a BGR24 picture of width x height (rows bottom-up) into the surface layout.
void convert_to_surface_pixels(const unsigned char* bgr24, int width, int height,
                               unsigned char* picture);

}  // namespace livecam
