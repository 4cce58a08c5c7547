#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace livecam::test {

// A real, shown top-level window for drawing into and reading back: an X11 window on the
// test process's own Xvfb on Linux (see support/x_server.h), a Win32 window on Windows.
// The window's own connection or thread lives as long as the object.
class test_window {
public:
    test_window(int width, int height, std::uint32_t background = 0x000000);
    ~test_window();
    test_window(const test_window&) = delete;
    test_window& operator=(const test_window&) = delete;

    // The window reference as a host passes it: the platform's window handle (X11 window
    // id, HWND) in the low 32 bits; 0 once destroyed.
    std::int64_t reference() const;
    int width() const { return width_; }
    int height() const { return height_; }

    // Pixels of a rectangle of the client area as 0x00RRGGBB, rows top-down.
    std::vector<std::uint32_t> read(int x, int y, int width, int height) const;
    std::uint32_t pixel(int x, int y) const { return read(x, y, 1, 1).at(0); }
    void destroy();

private:
    struct native;  // the platform's window and what keeps it alive
    std::unique_ptr<native> native_;
    int width_;
    int height_;
};

inline int red_of(std::uint32_t pixel) {
    return (pixel >> 16) & 0xFF;
}
inline int green_of(std::uint32_t pixel) {
    return (pixel >> 8) & 0xFF;
}
inline int blue_of(std::uint32_t pixel) {
    return pixel & 0xFF;
}

}  // namespace livecam::test
