#pragma once

// Draws pictures (rows bottom-up) into a rectangle of a host window. The display
// part owns this header; the free functions below are what the actor and the viewer rely
// on. Every call on one renderer is made under its owner's mutex: drawing runs on the
// thread that delivers pictures, resets and redraws on host threads.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace livecam {

class window_surface;

struct renderer {
    renderer();
    ~renderer();

    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    // Number of reset_renderer calls under way; drawing is skipped while it is not 0.
    std::atomic<int> reset_in_progress{0};
    std::int64_t window = 0;
    std::unique_ptr<window_surface> surface;
    // The last picture drawn, the logo, or null before the first reset: width x height pixels
    // in the surface layout (window_surface.h), so that drawing it converts nothing.
    std::unique_ptr<unsigned char[]> picture;
    // The last picture was written straight into the surface's image (picture_target_of),
    // which holds it in place of `picture` until the next reset or draw.
    bool picture_in_surface = false;
};

// Where a producer writes a picture of the view size in the surface layout, to be drawn with
// nothing copied: the surface's own image where it keeps one (rows top-down), else the
// renderer's picture (rows bottom-up), row_bytes apart. first_row is null before the first
// reset.
struct picture_target {
    unsigned char* first_row = nullptr;
    std::size_t row_bytes = 0;
    bool top_down = false;
};

// The largest width and height of a view: window coordinates are 16-bit on X11 and in
// Win32's window messages, so no window shows a larger picture.
inline constexpr int largest_view_side = 32767;
// Throws std::invalid_argument for a view wider or taller than largest_view_side.
void check_view_size(int width, int height);

renderer* open_renderer();
void close_renderer(renderer* target);

struct renderer_release {
    void operator()(renderer* target) const { close_renderer(target); }
};
using renderer_ptr = std::unique_ptr<renderer, renderer_release>;

// window: the host's window reference; its low 32 bits are the platform's window handle
// (an X11 window id, a Win32 HWND). A width or height of 0 or less is an empty rectangle.
// Throws std::invalid_argument for a size check_view_size refuses and std::bad_alloc when
// there is no memory for the new picture; both leave the renderer as it was.
void reset_renderer(renderer& target, std::int64_t window, int x, int y, int width, int height);
// picture: BGR24, width x height x 3 bytes at the size of the last reset; it becomes the
// renderer's picture.
void draw_frame(renderer& target, const unsigned char* picture);
// Draws the renderer's picture again.
void redraw(renderer& target);
// The place to write the next picture, and drawing what was written there; nothing else is
// done with the renderer between the two calls.
picture_target picture_target_of(renderer& target);
void draw_written(renderer& target, const picture_target& written);
// Fills buffer (width x height x 3) with the logo stretched, rows bottom-up: "skin/logo.bmp"
// of the working directory, else (on Linux) the logo installed with the library; white when
// neither can be read.
void load_logo(int width, int height, unsigned char* buffer);

}  // namespace livecam
