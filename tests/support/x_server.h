#pragma once

#include <cstdint>
#include <string>
#include <vector>
#include <xcb/xcb.h>

namespace livecam::test {

// Starts one Xvfb for this test process on a free display number (first call only) and
// points DISPLAY at it; the server ends when the process exits. Returns the display name.
const std::string& use_x_server();

// A mapped top-level window on the test X server, with its own connection, for drawing
// into and reading back.
class test_window {
public:
    test_window(int width, int height, std::uint32_t background = 0x000000);
    ~test_window();
    test_window(const test_window&) = delete;
    test_window& operator=(const test_window&) = delete;

    // The window reference as a host passes it: the X11 window id in the low 32 bits.
    std::int64_t reference() const { return window_; }
    int width() const { return width_; }
    int height() const { return height_; }

    // Pixels of a rectangle as 0x00RRGGBB, rows top-down.
    std::vector<std::uint32_t> read(int x, int y, int width, int height) const;
    std::uint32_t pixel(int x, int y) const { return read(x, y, 1, 1).at(0); }
    void destroy();

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = 0;
    int width_;
    int height_;
};

inline int red_of(std::uint32_t pixel) { return (pixel >> 16) & 0xFF; }
inline int green_of(std::uint32_t pixel) { return (pixel >> 8) & 0xFF; }
inline int blue_of(std::uint32_t pixel) { return pixel & 0xFF; }

}  // namespace livecam::test
