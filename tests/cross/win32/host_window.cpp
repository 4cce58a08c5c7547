/*
 * Implements host_window. The constructor registers a window class, creates a visible borderless
 * popup of the given size, and prepares a memory device context holding a top-down 32-bit DIB
 * section of the same size. read copies the window's pixels into that DIB with BitBlt, then masks
 * them into pixels_. pump_messages dispatches pending messages and then waits, so the window stays
 * responsive while the viewer draws. Failed Win32 calls come out as std::runtime_error carrying
 * the GetLastError code.
 */
#include "host_window.h"

#include <stdexcept>
#include <string>

namespace livecam::test {
namespace {

constexpr const char* window_class_name = "livecam_cross_host_window";

// Paints nothing itself: the viewer draws every picture, and nothing erases the client area
// behind it.
LRESULT CALLBACK handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // BeginPaint and EndPaint validate the update region; without them Windows would keep sending
    // WM_PAINT for the same area.
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    // Returning nonzero reports the background as erased, so nothing is painted over the viewer's
    // last picture.
    if (message == WM_ERASEBKGND) return 1;
    return DefWindowProcA(window, message, wparam, lparam);
}

// Called inside the throw expression right after the failing call, so no other call can change
// GetLastError first.
std::runtime_error win32_error(const std::string& call) {
    return std::runtime_error(call + " failed with error " + std::to_string(GetLastError()));
}

// The window's device context for one scope.
class window_dc {
public:
    // If GetDC fails, the constructor throws and the destructor never runs, so ReleaseDC is called
    // only on a context that was obtained.
    explicit window_dc(HWND window) : window_(window), dc_(GetDC(window)) {
        if (dc_ == nullptr) throw win32_error("GetDC");
    }
    ~window_dc() { ReleaseDC(window_, dc_); }
    window_dc(const window_dc&) = delete;
    window_dc& operator=(const window_dc&) = delete;
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

}  // namespace

void host_window::class_deleter::operator()(const char* name) const {
    // Uses the same module handle that the constructor registered the class with; unregistering
    // needs both the name and that handle.
    UnregisterClassA(name, GetModuleHandleA(nullptr));
}

host_window::host_window(int width, int height)
    : width_(width), height_(height), pixels_(static_cast<std::size_t>(width) * height) {
    WNDCLASSEXA description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = handle_message;
    description.hInstance = GetModuleHandleA(nullptr);
    description.hCursor = LoadCursor(nullptr, IDC_ARROW);
    description.lpszClassName = window_class_name;
    // Registration fails if the class name is already registered in this process, so only one
    // host_window can exist at a time.
    if (RegisterClassExA(&description) == 0) throw win32_error("RegisterClassExA");
    // Set only after registration succeeds, so the deleter unregisters only a class that was
    // registered. window_ is declared after it and so is destroyed first.
    window_class_.reset(window_class_name);

    // A popup has no frame, so its client area is exactly width x height.
    window_.reset(CreateWindowExA(0, window_class_name, "livecam cross viewer",
                                  WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr));
    if (!window_) throw win32_error("CreateWindowExA");

    const window_dc screen(window_.get());
    copy_dc_.reset(CreateCompatibleDC(screen.get()));
    if (!copy_dc_) throw win32_error("CreateCompatibleDC");
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;  // negative: rows top-down
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    copy_bitmap_.reset(CreateDIBSection(screen.get(), &format, DIB_RGB_COLORS, &bits, nullptr, 0));
    // bits points into memory owned by copy_bitmap_ and stays valid as long as the bitmap does.
    if (!copy_bitmap_ || bits == nullptr) throw win32_error("CreateDIBSection");
    copy_bits_ = static_cast<const std::uint32_t*>(bits);
    // With the DIB selected, every BitBlt into copy_dc_ writes straight into copy_bits_.
    SelectObject(copy_dc_.get(), copy_bitmap_.get());
    // A zero limit handles the messages from showing the window without waiting.
    pump_messages(std::chrono::milliseconds(0));
}

host_window::~host_window() = default;

std::int64_t host_window::reference() const {
    // The handle goes through intptr_t because a pointer cannot be cast straight to a fixed 64-bit
    // integer on every target.
    return static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(window_.get()));
}

void host_window::pump_messages(std::chrono::milliseconds limit) {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    // With no handles, this only waits until new input arrives or the limit passes; messages that
    // arrive are dispatched on the next call.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(limit.count()), QS_ALLINPUT);
}

const std::vector<std::uint32_t>& host_window::read() {
    const window_dc shown(window_.get());
    if (!BitBlt(copy_dc_.get(), 0, 0, width_, height_, shown.get(), 0, 0, SRCCOPY))
        throw win32_error("BitBlt");
    // GDI may batch its drawing, so the flush makes sure the blit has landed in the DIB before the
    // CPU reads copy_bits_.
    GdiFlush();
    // A 32-bit DIB holds blue, green, red and an unused byte: 0x00RRGGBB read little-endian.
    for (std::size_t i = 0; i < pixels_.size(); ++i) pixels_[i] = copy_bits_[i] & 0x00FFFFFF;
    return pixels_;
}

}  // namespace livecam::test
