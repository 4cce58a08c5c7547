// The C tests' rig on Windows: the relay as a child process beside the test program, a popup
// window whose client area is read back through GDI.
// Threads: the window is created, pumped, read and destroyed on the test's thread; the
// library only draws into it through its own device context.

#include "rig.h"

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

#include "capture/test_stamp.h"
#include "livecam/devices.h"

namespace {

// The name the test camera is listed under: rig_test_camera_index puts it in LIVECAM_TEST_CAMERA
// and then searches the device names for it.
constexpr const char* test_camera_name = "livecam test camera";
// Each rig_window registers this class and unregisters it on release, so a second window made
// while one still lives fails in RegisterClassExA.
constexpr const char* window_class_name = "livecam_c_test_window";
// How long rig_relay waits for the relay to write "listening on" to its output before it gives up:
// 20 seconds.
constexpr int relay_start_limit_ms = 20000;

// Reads GetLastError at the moment it is called, so the message describes whichever API call last
// set the thread's error code.
std::runtime_error win32_error(const std::string& call) {
    return std::runtime_error(call + " failed with error " + std::to_string(GetLastError()));
}

// Lets unique_ptr close a kernel handle; owned_handle stores HANDLE's pointee type so that the
// handle itself is the pointer.
struct handle_closer {
    void operator()(HANDLE handle) const { CloseHandle(handle); }
};
using owned_handle = std::unique_ptr<std::remove_pointer_t<HANDLE>, handle_closer>;

// The folder of the running test program, where the build puts livecam-relay.exe too.
std::string program_folder() {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length equal to MAX_PATH means the path was cut short, so both that and 0 count as
    // failure.
    if (length == 0 || length == MAX_PATH) throw win32_error("GetModuleFileNameA");
    std::string folder(path, length);
    // Keeps the trailing separator: "C:\t\run.exe" gives "C:\t\". With no separator, npos + 1
    // wraps to 0 and the result is empty.
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

// Reads the whole file as it is now. A file that cannot be opened gives an empty string, so the
// start loop simply polls again.
std::string file_text(const std::string& path) {
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// Dispatches what waits in the calling thread's message queue.
void pump_messages() {
    MSG message;
    // PeekMessageA with PM_REMOVE never blocks, so this returns as soon as the queue is empty.
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

// Leaves the client area to the library: nothing is painted or erased behind its pictures.
LRESULT CALLBACK handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // BeginPaint and EndPaint validate the dirty region; without them Windows keeps sending
    // WM_PAINT.
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        BeginPaint(window, &paint);
        EndPaint(window, &paint);
        return 0;
    }
    // A nonzero reply says the background is already erased, so the class's black brush is never
    // drawn over the library's pictures.
    if (message == WM_ERASEBKGND) return 1;
    return DefWindowProcA(window, message, wparam, lparam);
}

// Turns an exception thrown while making an object into a line on stderr and a null result, so the
// C functions return null instead of letting the exception cross into C.
template <class Make>
auto made_or_null(const char* what, Make make) -> decltype(make()) {
    try {
        return make();
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", what, error.what());
        return nullptr;
    }
}

}  // namespace

// livecam-relay.exe with its output in a file beside it; terminated at destruction.
struct rig_relay {
    // The process id in the log name keeps the files of runs that use the same address apart.
    explicit rig_relay(const char* address)
        : output_path(program_folder() + "livecam-relay-" + address + "-" +
                      std::to_string(GetCurrentProcessId()) + ".log") {
        // The handle is made inheritable and CreateProcessA is passed TRUE, so the child gets its
        // own copy as stdout and stderr.
        SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        // FILE_SHARE_READ lets file_text read the log while the child writes it. The parent's copy
        // is closed when the constructor ends, and the child keeps its own.
        const owned_handle output(CreateFileA(output_path.c_str(), GENERIC_WRITE,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (output.get() == INVALID_HANDLE_VALUE) throw win32_error("CreateFileA");
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdOutput = output.get();
        startup.hStdError = output.get();
        std::string command =
            "\"" + program_folder() + "livecam-relay.exe\" --listen " + address + " --stats 0";
        PROCESS_INFORMATION started{};
        // CreateProcessA may write into the command line, which is why it is given the string's
        // mutable data.
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &startup, &started))
            throw win32_error("CreateProcessA");
        process.reset(started.hProcess);
        // Only the process handle is kept, for running() and termination; the thread handle is not
        // needed.
        CloseHandle(started.hThread);

        // Polls the log every 10 ms until the relay reports that it is listening. It throws, with
        // the log's text attached, if the child exits first or 20 s pass.
        const ULONGLONG deadline = GetTickCount64() + relay_start_limit_ms;
        while (file_text(output_path).find("listening on") == std::string::npos) {
            if (!running() || GetTickCount64() >= deadline)
                throw std::runtime_error("livecam-relay did not start on " + std::string(address) +
                                         ": " + file_text(output_path));
            Sleep(10);
        }
    }
    ~rig_relay() {
        // The wait of up to 5 s lets the child let go of the log before DeleteFileA removes it.
        TerminateProcess(process.get(), 0);
        WaitForSingleObject(process.get(), 5000);
        process.reset();
        DeleteFileA(output_path.c_str());
    }
    rig_relay(const rig_relay&) = delete;
    rig_relay& operator=(const rig_relay&) = delete;

    // A zero-timeout wait on the process handle returns WAIT_TIMEOUT only while the child has not
    // exited.
    bool running() const { return WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT; }

    std::string output_path;
    owned_handle process;
};

// A popup window (no frame, so the client area is the whole window) and a top-down 32-bit
// DIB section in a memory device context that reads copy the client area into.
struct rig_window {
    rig_window(int width_, int height_) : width(width_), height(height_) {
        WNDCLASSEXA description{};
        description.cbSize = sizeof description;
        description.lpfnWndProc = handle_message;
        description.hInstance = GetModuleHandleA(nullptr);
        description.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
        description.lpszClassName = window_class_name;
        if (RegisterClassExA(&description) == 0) throw win32_error("RegisterClassExA");
        // With WS_POPUP there is no frame or caption, so the window at (0,0) is exactly width by
        // height and client coordinates equal window coordinates.
        window =
            CreateWindowExA(0, window_class_name, "livecam C test", WS_POPUP | WS_VISIBLE, 0, 0,
                            width, height, nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
        if (window == nullptr) {
            UnregisterClassA(window_class_name, GetModuleHandleA(nullptr));
            throw win32_error("CreateWindowExA");
        }
        HDC shown = GetDC(window);
        copy = CreateCompatibleDC(shown);
        BITMAPINFO format{};
        format.bmiHeader.biSize = sizeof format.bmiHeader;
        format.bmiHeader.biWidth = width;
        // A negative height makes the DIB top-down, so row 0 in memory is the top row. At 32 bits
        // a row is exactly width values with no padding.
        format.bmiHeader.biHeight = -height;  // rows top-down
        format.bmiHeader.biPlanes = 1;
        format.bmiHeader.biBitCount = 32;
        format.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap = CreateDIBSection(shown, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
        ReleaseDC(window, shown);
        if (copy == nullptr || bitmap == nullptr || bits == nullptr) {
            // The window exists by now, so release() destroys it and unregisters the class before
            // the throw.
            release();
            throw win32_error("CreateDIBSection");
        }
        copy_bits = static_cast<const std::uint32_t*>(bits);
        // With the DIB selected into the memory DC, BitBlt into copy writes straight into
        // copy_bits.
        SelectObject(copy, bitmap);
        // Handles the messages queued by creating a visible window before anything reads it.
        pump_messages();
    }
    ~rig_window() { release(); }
    rig_window(const rig_window&) = delete;
    rig_window& operator=(const rig_window&) = delete;

    // Shared by the destructor and the failed constructor; copy and bitmap may still be null here,
    // which is why each is checked.
    void release() {
        if (copy != nullptr) DeleteDC(copy);
        if (bitmap != nullptr) DeleteObject(bitmap);
        DestroyWindow(window);
        UnregisterClassA(window_class_name, GetModuleHandleA(nullptr));
    }

    // The pixels of a rectangle as shown, rows top-down, each 0x00RRGGBB.
    std::vector<std::uint32_t> read(int x, int y, int read_width, int read_height) const {
        // Pumps first so pending paints are done, copies the whole client area into the DIB, and
        // flushes GDI's batch before reading the bits directly.
        pump_messages();
        HDC shown = GetDC(window);
        const BOOL copied = BitBlt(copy, 0, 0, width, height, shown, 0, 0, SRCCOPY);
        ReleaseDC(window, shown);
        if (!copied) throw win32_error("BitBlt");
        GdiFlush();
        std::vector<std::uint32_t> pixels;
        pixels.reserve(static_cast<std::size_t>(read_width) * read_height);
        // There are no bounds checks: the rectangle must lie inside width by height. With width
        // 640, pixel (321, 2) is at index 2*640+321 = 1601.
        for (int row = y; row < y + read_height; ++row)
            for (int column = x; column < x + read_width; ++column)
                pixels.push_back(copy_bits[static_cast<std::size_t>(row) * width + column] &
                                 0x00FFFFFF);
        return pixels;
    }

    int width;
    int height;
    HWND window = nullptr;
    HDC copy = nullptr;
    HBITMAP bitmap = nullptr;
    const std::uint32_t* copy_bits = nullptr;
};

rig_relay* rig_start_relay(const char* address) {
    return made_or_null("rig_start_relay", [&] { return new rig_relay(address); });
}

void rig_stop_relay(rig_relay* relay) {
    // Deleting runs ~rig_relay, which terminates the child and removes its log.
    delete relay;
}

int rig_relay_running(rig_relay* relay) {
    return relay->running() ? 1 : 0;
}

rig_window* rig_open_window(int width, int height) {
    return made_or_null("rig_open_window", [&] { return new rig_window(width, height); });
}

void rig_close_window(rig_window* window) {
    delete window;
}

int64_t rig_window_reference(const rig_window* window) {
    // Gives the HWND as an integer, the form in which the C side passes the window on to the
    // library.
    return static_cast<int64_t>(reinterpret_cast<std::intptr_t>(window->window));
}

// Returns 1 and sets *frame_counter when a stamp is read. It returns 0, leaving *frame_counter
// untouched, when no stamp is found or the read throws.
int rig_shown_stamp(const rig_window* window, int x, int y, int width, int height,
                    uint32_t* frame_counter) {
    try {
        const std::vector<std::uint32_t> pixels = window->read(x, y, width, height);
        const auto stamp = livecam::read_test_stamp(pixels.data(), width, height);
        if (!stamp) return 0;
        *frame_counter = stamp->frame_counter;
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "rig_shown_stamp: %s\n", error.what());
        return 0;
    }
}

int rig_test_camera_index(void) {
    // Both the C runtime's copy of the environment and the process's own.
    _putenv_s("LIVECAM_TEST_CAMERA", test_camera_name);
    SetEnvironmentVariableA("LIVECAM_TEST_CAMERA", test_camera_name);
    // get_device_name_by_index returns null past the last device, which ends the loop. The
    // camera's index is -1 when no name matches.
    for (unsigned int index = 0; const char* name = get_device_name_by_index(index); ++index)
        if (std::string(name) == test_camera_name) return static_cast<int>(index);
    std::fprintf(stderr, "rig_test_camera_index: the test camera is not listed\n");
    return -1;
}

int64_t rig_now_ms(void) {
    // steady_clock has no fixed epoch, so only differences between two calls mean anything.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void rig_pause_ms(int milliseconds) {
    pump_messages();
    // This returns early when any message arrives (QS_ALLINPUT), so a pause can be shorter than
    // asked; callers that need the full time must check rig_now_ms.
    MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(milliseconds), QS_ALLINPUT);
    pump_messages();
}
