#pragma once

// A real top-level Win32 window for the cross-platform host program: the viewer draws into
// it, and the program reads what it shows back through GDI, as a user would see it.
// Threads: created, pumped, read and destroyed on one host thread; the library's drawing
// thread only draws into it through its own device context.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

namespace livecam::test {

class host_window {
public:
    host_window(int width, int height);
    ~host_window();
    host_window(const host_window&) = delete;
    host_window& operator=(const host_window&) = delete;

    // The window reference as a host passes it: the window handle in the low 32 bits.
    std::int64_t reference() const;
    // Dispatches the waiting messages, then waits up to `limit` for more to arrive.
    void pump_messages(std::chrono::milliseconds limit);
    // The client area as shown: width x height pixels, rows top-down, each 0x00RRGGBB.
    const std::vector<std::uint32_t>& read();

private:
    // Unregisters the window class of this name.
    struct class_deleter {
        void operator()(const char* name) const;
    };
    struct window_deleter {
        void operator()(HWND window) const { DestroyWindow(window); }
    };
    struct memory_dc_deleter {
        void operator()(HDC dc) const { DeleteDC(dc); }
    };
    struct bitmap_deleter {
        void operator()(HBITMAP bitmap) const { DeleteObject(bitmap); }
    };

    int width_;
    int height_;
    std::unique_ptr<const char, class_deleter> window_class_;
    std::unique_ptr<std::remove_pointer_t<HWND>, window_deleter> window_;
    // The copy of the client area that read() fills: a top-down 32-bit DIB section selected
    // into its own memory device context. The context goes first, so that the bitmap is no
    // longer selected when it is deleted.
    std::unique_ptr<std::remove_pointer_t<HBITMAP>, bitmap_deleter> copy_bitmap_;
    std::unique_ptr<std::remove_pointer_t<HDC>, memory_dc_deleter> copy_dc_;
    const std::uint32_t* copy_bits_ = nullptr;
    std::vector<std::uint32_t> pixels_;
};

}  // namespace livecam::test
