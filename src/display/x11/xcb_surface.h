#pragma once

// Drawing into X11 windows through XCB. A request error (for example a window the host
// has destroyed) comes back as an event that is read and dropped, so it can never take
// the host process down. Pictures reach the server through a MIT-SHM segment where the
// server offers one, through the socket otherwise.
//
// Owns its connection to the display named by DISPLAY (opened when it first gets a
// window), the graphics context of the current window and the image buffer. Like the
// renderer that owns it, it is used from several threads but only under the renderer
// owner's mutex.

#include <xcb/xcb.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

#include "display/window_surface.h"
#include "display/x11/pixel_layout.h"
#include "display/x11/shared_segment.h"

namespace livecam::x11 {

class xcb_surface final : public window_surface {
public:
    // shared_memory_allowed = false always sends pictures through the socket.
    explicit xcb_surface(bool shared_memory_allowed = true);
    ~xcb_surface() override;

    void use_window(std::int64_t window) override;
    void resize(int width, int height) override;
    void draw(const unsigned char* picture, int x, int y) override;
    image_rows writable_image() override;
    void draw_image(int x, int y) override;
    void read_image(unsigned char* picture) const override;
    std::uintptr_t drawing_context() const override { return context_; }

    // Whether pictures currently go through a shared memory segment.
    bool uses_shared_memory() const { return segment_ != nullptr; }

private:
    struct connection_closer {
        void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
    };

    bool connect();
    void release_window();
    void release_image();
    void prepare_image();
    void put_shared(int x, int y);
    void put_through_socket(int x, int y);
    void discard_events();

    const bool shared_memory_allowed_;
    std::unique_ptr<xcb_connection_t, connection_closer> connection_;
    bool server_has_shared_memory_ = false;
    std::size_t largest_request_bytes_ = 0;

    xcb_window_t window_ = 0;
    xcb_gcontext_t context_ = 0;  // 0 while no window can be drawn into
    std::uint8_t depth_ = 0;
    std::optional<pixel_layout> layout_;

    int width_ = 0;
    int height_ = 0;
    // The picture in the window's pixel format, in segment_ or in pixels_; null while
    // nothing can be drawn.
    std::unique_ptr<shared_segment> segment_;
    std::unique_ptr<std::uint8_t[]> pixels_;
    std::uint8_t* image_ = nullptr;
};

}  // namespace livecam::x11
