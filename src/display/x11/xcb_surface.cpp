#include "display/x11/xcb_surface.h"

#include <libyuv/convert_argb.h>
#include <xcb/shm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "support/mutex.h"

namespace livecam {

std::unique_ptr<window_surface> create_window_surface() {
    return std::make_unique<x11::xcb_surface>();
}

int surface_pixel_bytes() {
    return 4;
}

void convert_to_surface_pixels(const unsigned char* bgr24, int width, int height,
                               unsigned char* picture) {
    // libyuv names formats by the order of a little-endian word: its "RGB24" is blue, green,
    // red in memory and its "ARGB" blue, green, red, alpha (0xFF).
    libyuv::RGB24ToARGB(bgr24, 3 * width, picture, 4 * width, width, height);
}

namespace x11 {

namespace {

// X11 coordinates are 16-bit; larger pictures, or pictures placed beyond them, cannot be
// drawn.
constexpr int largest_coordinate = std::numeric_limits<std::int16_t>::max();
constexpr int smallest_coordinate = std::numeric_limits<std::int16_t>::min();
constexpr std::size_t put_image_header_bytes = 24;

struct reply_deleter {
    void operator()(void* reply) const { std::free(reply); }
};
template <class Reply>
using reply_ptr = std::unique_ptr<Reply, reply_deleter>;

const xcb_visualtype_t* find_visual(const xcb_setup_t& setup, xcb_visualid_t id) {
    for (auto screen = xcb_setup_roots_iterator(&setup); screen.rem; xcb_screen_next(&screen))
        for (auto depth = xcb_screen_allowed_depths_iterator(screen.data); depth.rem;
             xcb_depth_next(&depth))
            for (auto visual = xcb_depth_visuals_iterator(depth.data); visual.rem;
                 xcb_visualtype_next(&visual))
                if (visual.data->visual_id == id) return visual.data;
    return nullptr;
}

bool placeable(int coordinate) {
    return coordinate >= smallest_coordinate && coordinate <= largest_coordinate;
}

// xcb_connect looks up the X authority file through libXau, which builds the file's name in
// a static buffer; connections are therefore opened one at a time across the process.
mutex& connecting_lock() {
    static mutex lock;
    return lock;
}

}  // namespace

xcb_surface::xcb_surface(bool shared_memory_allowed)
    : shared_memory_allowed_(shared_memory_allowed) {}

xcb_surface::~xcb_surface() {
    release_window();
}

bool xcb_surface::connect() {
    if (connection_) return true;
    {
        const mutex_lock one_at_a_time(connecting_lock());
        connection_.reset(xcb_connect(nullptr, nullptr));
    }
    if (xcb_connection_has_error(connection_.get())) {
        connection_.reset();
        return false;
    }
    xcb_connection_t* connection = connection_.get();
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection, &xcb_shm_id);
    if (shared_memory_allowed_ && shm != nullptr && shm->present) {
        reply_ptr<xcb_shm_query_version_reply_t> version(
            xcb_shm_query_version_reply(connection, xcb_shm_query_version(connection), nullptr));
        server_has_shared_memory_ = version != nullptr;
    }
    largest_request_bytes_ = std::size_t{xcb_get_maximum_request_length(connection)} * 4;
    return true;
}

void xcb_surface::use_window(std::int64_t window) {
    release_window();
    const auto id = static_cast<xcb_window_t>(window & 0xFFFFFFFF);
    if (id == 0 || !connect()) return;
    xcb_connection_t* connection = connection_.get();
    const auto attributes_request = xcb_get_window_attributes(connection, id);
    const auto geometry_request = xcb_get_geometry(connection, id);
    reply_ptr<xcb_get_window_attributes_reply_t> attributes(
        xcb_get_window_attributes_reply(connection, attributes_request, nullptr));
    reply_ptr<xcb_get_geometry_reply_t> geometry(
        xcb_get_geometry_reply(connection, geometry_request, nullptr));
    discard_events();
    if (!attributes || !geometry) return;
    const xcb_setup_t& setup = *xcb_get_setup(connection);
    const xcb_visualtype_t* visual = find_visual(setup, attributes->visual);
    if (visual == nullptr) return;
    layout_ = find_pixel_layout(setup, *visual, geometry->depth);
    if (!layout_) return;

    window_ = id;
    depth_ = geometry->depth;
    context_ = xcb_generate_id(connection);
    const std::uint32_t no_exposures[] = {0};
    xcb_create_gc(connection, context_, window_, XCB_GC_GRAPHICS_EXPOSURES, no_exposures);
    xcb_flush(connection);
    prepare_image();
}

void xcb_surface::resize(int width, int height) {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    release_image();
    prepare_image();
}

void xcb_surface::draw(const unsigned char* picture, int x, int y) {
    if (image_ == nullptr || picture == nullptr) return;
    copy_upright(*layout_, picture, width_, height_, image_);
    draw_image(x, y);
}

window_surface::image_rows xcb_surface::writable_image() {
    if (image_ == nullptr || !layout_->holds_surface_pixels()) return {};
    return {image_, layout_->row_bytes(width_)};
}

void xcb_surface::draw_image(int x, int y) {
    if (image_ == nullptr || !placeable(x) || !placeable(y)) return;
    if (segment_)
        put_shared(x, y);
    else
        put_through_socket(x, y);
    discard_events();
}

void xcb_surface::read_image(unsigned char* picture) const {
    if (image_ == nullptr || !layout_->holds_surface_pixels()) return;
    const std::size_t picture_row = static_cast<std::size_t>(width_) * 4;
    const std::size_t image_row = layout_->row_bytes(width_);
    for (int row = 0; row < height_; ++row)
        std::memcpy(picture + static_cast<std::size_t>(height_ - 1 - row) * picture_row,
                    image_ + static_cast<std::size_t>(row) * image_row, picture_row);
}

void xcb_surface::release_window() {
    release_image();
    if (context_ != 0) {
        xcb_free_gc(connection_.get(), context_);
        xcb_flush(connection_.get());
    }
    context_ = 0;
    window_ = 0;
    layout_.reset();
}

void xcb_surface::release_image() {
    image_ = nullptr;
    segment_.reset();
    pixels_.reset();
}

void xcb_surface::prepare_image() {
    if (context_ == 0 || image_ != nullptr || width_ <= 0 || height_ <= 0 ||
        width_ > largest_coordinate || height_ > largest_coordinate)
        return;
    const std::size_t size = layout_->row_bytes(width_) * static_cast<std::size_t>(height_);
    if (server_has_shared_memory_) {
        segment_ = shared_segment::attach(connection_.get(), size);
        // A server that cannot attach our segments (one on another machine) never will.
        server_has_shared_memory_ = segment_ != nullptr;
    }
    if (segment_) {
        image_ = segment_->data();
    } else {
        pixels_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
        image_ = pixels_.get();
    }
    // Drawing writes the colour bytes only. A 32-bit-deep window takes the remaining byte
    // as alpha, so it is made opaque here once; other servers ignore it.
    std::fill_n(image_, size, 0xFF);
}

void xcb_surface::put_shared(int x, int y) {
    xcb_connection_t* connection = connection_.get();
    const auto width = static_cast<std::uint16_t>(width_);
    const auto height = static_cast<std::uint16_t>(height_);
    xcb_shm_put_image(connection, window_, context_, width, height, 0, 0, width, height,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), depth_,
                      XCB_IMAGE_FORMAT_Z_PIXMAP, /*send_event=*/0, segment_->id(), 0);
    // One round trip: the server has read the segment before the next picture overwrites
    // it.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

void xcb_surface::put_through_socket(int x, int y) {
    xcb_connection_t* connection = connection_.get();
    const std::size_t row_bytes = layout_->row_bytes(width_);
    if (largest_request_bytes_ < put_image_header_bytes + row_bytes) return;
    // As many rows per request as the server accepts.
    const int rows_per_request = static_cast<int>(
        std::min<std::size_t>((largest_request_bytes_ - put_image_header_bytes) / row_bytes,
                              static_cast<std::size_t>(height_)));
    for (int first = 0; first < height_ && placeable(y + first); first += rows_per_request) {
        const int rows = std::min(rows_per_request, height_ - first);
        xcb_put_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, context_,
                      static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(rows),
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y + first), 0, depth_,
                      static_cast<std::uint32_t>(row_bytes * rows),
                      image_ + row_bytes * static_cast<std::size_t>(first));
    }
    xcb_flush(connection);
}

void xcb_surface::discard_events() {
    // Nothing here waits for events: what arrives is an error of an earlier request (a
    // window gone, for example), and it is dropped so that nothing piles up.
    while (xcb_generic_event_t* event = xcb_poll_for_event(connection_.get())) std::free(event);
}

}  // namespace x11
}  // namespace livecam
