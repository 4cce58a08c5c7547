#include "support/test_window.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <type_traits>

namespace livecam::test {

namespace {

constexpr const wchar_t* class_name = L"livecam_test_window";

// Paints the background with the brush kept in the window's user data.
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_ERASEBKGND: {
            RECT client;
            GetClientRect(window, &client);
            const auto brush = reinterpret_cast<HBRUSH>(GetWindowLongPtrW(window, GWLP_USERDATA));
            FillRect(reinterpret_cast<HDC>(wparam), &client, brush);
            return 1;
        }
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(window, message, wparam, lparam);
    }
}

void register_class_once() {
    static std::once_flag registered;
    std::call_once(registered, [] {
        WNDCLASSW window_class{};
        window_class.lpfnWndProc = window_procedure;
        window_class.hInstance = GetModuleHandleW(nullptr);
        window_class.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
        window_class.lpszClassName = class_name;
        if (RegisterClassW(&window_class) == 0) throw std::runtime_error("RegisterClassW failed");
    });
}

COLORREF colorref_of(std::uint32_t rgb) {
    return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

struct object_deleter {
    void operator()(HGDIOBJ object) const { DeleteObject(object); }
};
struct dc_deleter {
    void operator()(HDC dc) const { DeleteDC(dc); }
};

// A window's device context for reading, handed back at the end.
class borrowed_dc {
public:
    explicit borrowed_dc(HWND window) : window_(window), dc_(GetDC(window)) {}
    ~borrowed_dc() {
        if (dc_ != nullptr) ReleaseDC(window_, dc_);
    }
    borrowed_dc(const borrowed_dc&) = delete;
    borrowed_dc& operator=(const borrowed_dc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

}  // namespace

// On Windows, a borderless top-level window (its client area is the whole window) made by a
// thread of its own, which pumps the window's messages until the window is destroyed. The
// test thread reads the window back through a device context of its own.
struct test_window::native {
    std::unique_ptr<std::remove_pointer_t<HBRUSH>, object_deleter> background;
    std::thread pump;
    HWND window = nullptr;  // written before `pump` reports, cleared by destroy()

    ~native() {
        if (pump.joinable()) pump.join();
    }
};

test_window::test_window(int width, int height, std::uint32_t background)
    : native_(std::make_unique<native>()), width_(width), height_(height) {
    register_class_once();
    native_->background.reset(CreateSolidBrush(colorref_of(background)));
    std::promise<HWND> made;
    std::future<HWND> window = made.get_future();
    HBRUSH brush = native_->background.get();
    native_->pump = std::thread([made = std::move(made), brush, width, height]() mutable {
        HWND handle = CreateWindowExW(0, class_name, L"livecam test", WS_POPUP, 0, 0, width, height,
                                      nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        if (handle != nullptr) {
            SetWindowLongPtrW(handle, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(brush));
            ShowWindow(handle, SW_SHOWNOACTIVATE);
            // Painted once, now: no later background paint can cover what is drawn.
            UpdateWindow(handle);
        }
        made.set_value(handle);
        if (handle == nullptr) return;
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    });
    if (window.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        std::fputs("the test window was not made within 30 s\n", stderr);
        std::abort();
    }
    native_->window = window.get();
    if (native_->window == nullptr) throw std::runtime_error("CreateWindowExW failed");
}

test_window::~test_window() {
    destroy();
}

std::int64_t test_window::reference() const {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(native_->window));
}

void test_window::destroy() {
    if (native_->window == nullptr) return;
    // The window is destroyed by its own thread, which then leaves its message loop.
    PostMessageW(native_->window, WM_CLOSE, 0, 0);
    native_->pump.join();
    native_->window = nullptr;
}

std::vector<std::uint32_t> test_window::read(int x, int y, int width, int height) const {
    const borrowed_dc window_dc(native_->window);
    if (window_dc.get() == nullptr) throw std::runtime_error("GetDC failed");
    const std::unique_ptr<std::remove_pointer_t<HDC>, dc_deleter> memory(
        CreateCompatibleDC(window_dc.get()));
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // rows top-down
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    const std::unique_ptr<std::remove_pointer_t<HBITMAP>, object_deleter> dib(
        CreateDIBSection(window_dc.get(), &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    if (!memory || !dib || bits == nullptr) throw std::runtime_error("CreateDIBSection failed");
    const HGDIOBJ previous = SelectObject(memory.get(), dib.get());
    const bool copied =
        BitBlt(memory.get(), 0, 0, width, height, window_dc.get(), x, y, SRCCOPY) != 0;
    GdiFlush();
    SelectObject(memory.get(), previous);
    if (!copied) throw std::runtime_error("BitBlt failed");
    // A 32-bit DIB pixel holds blue, green, red and an unused byte: 0x00RRGGBB when read as
    // a little-endian word.
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    std::vector<std::uint32_t> result(pixels, pixels + static_cast<std::size_t>(width) * height);
    for (auto& pixel : result) pixel &= 0x00FFFFFF;
    return result;
}

}  // namespace livecam::test
