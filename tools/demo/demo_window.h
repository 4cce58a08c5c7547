#pragma once

// The demo's top-level X11 window: panes that the library draws into, key presses, and
// reading back what is shown. Used from the main thread only.

#include <xcb/xcb.h>

#include <cstdint>
#include <string>
#include <vector>

namespace demo {

struct pane {
    int x, y, width, height;
    std::string label;
};

struct window_events {
    bool exposed = false;
    bool closed = false;
    std::string keys;  // the keys pressed, as the characters on them
};

class demo_window {
public:
    // Throws std::runtime_error when the X display cannot be reached. (x, y): where the
    // window asks to be put on the screen.
    demo_window(const std::string& title, std::vector<pane> panes, int x, int y);
    ~demo_window();
    demo_window(const demo_window&) = delete;
    demo_window& operator=(const demo_window&) = delete;

    // The window reference the library takes: the X11 window id.
    std::int64_t reference() const { return window_; }
    const std::vector<pane>& panes() const { return panes_; }

    // Waits up to timeout_ms for events and returns those that arrived.
    window_events wait_events(int timeout_ms);
    // The pixels of a rectangle as 0x00RRGGBB, rows top-down, into pixels.
    void read(int x, int y, int width, int height, std::vector<std::uint32_t>& pixels) const;
    int width() const { return width_; }
    int height() const { return height_; }
    void draw_labels();

private:
    void load_keymap();
    void handle(xcb_generic_event_t* event, window_events& events);

    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    xcb_gcontext_t label_context_ = 0;
    xcb_atom_t delete_atom_ = 0;
    std::vector<pane> panes_;
    int width_ = 0;
    int height_ = 0;
    xcb_keycode_t first_keycode_ = 0;
    int symbols_per_keycode_ = 0;
    std::vector<xcb_keysym_t> keysyms_;
};

}  // namespace demo
