/*
 * Keeps each renderer's current picture in the surface's pixel layout and hands it to its
 * window_surface for drawing. reset_renderer builds the picture for a new rectangle by scaling the
 * old one, or from the logo the first time. While it runs it counts itself in reset_in_progress,
 * so draw_frame, redraw and picture_target_of leave the surface alone. A picture lives either in
 * the renderer's buffer or, after picture_target_of and draw_written, in the surface's own image.
 * picture_in_surface records which, and reset_renderer reads the surface image back before the
 * surface changes.
 */
#include "display/renderer.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <stdexcept>
#include <string>

#include "display/preview_scaler.h"
#include "display/window_surface.h"

namespace livecam {

namespace {

// The product is taken in size_t because in int, 32767 x 32767 x 4 (about 4.29e9) would overflow.
std::size_t picture_bytes(int width, int height) {
    return static_cast<std::size_t>(width) * static_cast<std::size_t>(height) *
           static_cast<std::size_t>(surface_pixel_bytes());
}

// Fills `picture` (width x height) with what the renderer held at the old size: that
// picture resized by point sampling, or white when no converter exists for the sizes.
void carry_over(const unsigned char* old_picture, int old_width, int old_height,
                unsigned char* picture, int width, int height) {
    preview_scaler scaler;
    // The result is not checked: a refused converter shows up as a null result from scale_frame,
    // which takes the white branch.
    reset_scaler(scaler, old_width, old_height, width, height, surface_pixel_bytes());
    const unsigned char* scaled = scale_frame(scaler, old_picture);
    if (scaled != nullptr)
        std::memcpy(picture, scaled, picture_bytes(width, height));
    else
        std::memset(picture, 0xFF, picture_bytes(width, height));
}

// The logo loads as 3-byte pixels and is then converted into the surface layout.
void load_surface_logo(int width, int height, unsigned char* picture) {
    const auto logo = std::make_unique_for_overwrite<unsigned char[]>(
        static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    load_logo(width, height, logo.get());
    convert_to_surface_pixels(logo.get(), width, height, picture);
}

// Counts one reset_renderer call for as long as it runs, however it ends.
class reset_under_way {
public:
    // Decrementing in the destructor keeps the count right even when reset_renderer throws partway
    // through.
    explicit reset_under_way(std::atomic<int>& count) : count_(count) { ++count_; }
    ~reset_under_way() { --count_; }
    reset_under_way(const reset_under_way&) = delete;
    reset_under_way& operator=(const reset_under_way&) = delete;

private:
    std::atomic<int>& count_;
};

bool drawing_allowed(const renderer& target) {
    return target.reset_in_progress.load() == 0;
}

}  // namespace

void check_view_size(int width, int height) {
    if (width > largest_view_side || height > largest_view_side)
        throw std::invalid_argument("a view of " + std::to_string(width) + " x " +
                                    std::to_string(height) + " pixels: no window shows more than " +
                                    std::to_string(largest_view_side) + " a side");
}

renderer::renderer() : surface(create_window_surface()) {}

renderer::~renderer() = default;

renderer* open_renderer() {
    return new renderer;
}

void close_renderer(renderer* target) {
    delete target;
}

void reset_renderer(renderer& target, std::int64_t window, int x, int y, int width, int height) {
    // The size check runs before the guard and before any change, so a refused size leaves the
    // renderer exactly as it was.
    check_view_size(width, height);
    const reset_under_way guard(target.reset_in_progress);
    if (target.picture_in_surface) {
        // The newest picture comes back from the surface before the surface changes.
        target.surface->read_image(target.picture.get());
        target.picture_in_surface = false;
    }
    // A negative extent is an empty rectangle.
    width = std::max(width, 0);
    height = std::max(height, 0);
    // The new picture is complete before anything changes, so a failed allocation leaves
    // the renderer as it was.
    auto picture = std::make_unique_for_overwrite<unsigned char[]>(picture_bytes(width, height));
    if (target.picture)
        carry_over(target.picture.get(), target.width, target.height, picture.get(), width, height);
    else
        load_surface_logo(width, height, picture.get());

    target.x = x;
    target.y = y;
    target.width = width;
    target.height = height;
    target.picture = std::move(picture);
    // The surface is given the window only when it changes, so moving or resizing within the same
    // window keeps the surface's current window.
    if (window != target.window) {
        target.window = window;
        target.surface->use_window(window);
    }
    target.surface->resize(width, height);
}

void draw_frame(renderer& target, const unsigned char* picture) {
    if (!drawing_allowed(target) || !target.picture || picture == nullptr) return;
    convert_to_surface_pixels(picture, target.width, target.height, target.picture.get());
    // The new picture now lives in target.picture, so any image written earlier into the surface
    // no longer counts.
    target.picture_in_surface = false;
    // drawing_allowed is checked again after the conversion, just before the surface is touched.
    if (!drawing_allowed(target)) return;
    target.surface->draw(target.picture.get(), target.x, target.y);
}

void redraw(renderer& target) {
    if (!drawing_allowed(target) || !target.picture) return;
    if (target.picture_in_surface)
        target.surface->draw_image(target.x, target.y);
    else
        target.surface->draw(target.picture.get(), target.x, target.y);
}

picture_target picture_target_of(renderer& target) {
    if (drawing_allowed(target)) {
        const window_surface::image_rows image = target.surface->writable_image();
        if (image.top_row != nullptr) return {image.top_row, image.row_bytes, true};
    }
    // During a reset, or when the surface keeps no image, the producer gets the renderer's own
    // buffer, rows bottom-up. It is packed at width x pixel bytes: for example, width 320 with
    // 3-byte pixels gives 960 bytes a row.
    return {
        target.picture.get(),
        static_cast<std::size_t>(target.width) * static_cast<std::size_t>(surface_pixel_bytes()),
        false};
}

void draw_written(renderer& target, const picture_target& written) {
    // top_down is true only for the surface's own image, so redraw then draws that image instead
    // of target.picture.
    target.picture_in_surface = written.top_down;
    redraw(target);
}

}  // namespace livecam
