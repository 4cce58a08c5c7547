/*
 * Runs one Xvfb per test process and builds test_window's Linux form on it. use_x_server starts
 * the server on its first call, learns the display number through a pipe and exports DISPLAY.
 * test_window calls it before connecting, so an xcb_connect with no display name reaches that
 * server. Each window has its own connection, and creating and destroying a window both wait for a
 * server reply before returning.
 */
#include "support/x_server.h"

#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/child_process.h"

namespace livecam::test {
namespace {

// Xvfb writes its display number to the descriptor given with -displayfd once it accepts
// connections.
struct x_server_process {
    std::unique_ptr<child_process> process;
    std::string display;

    x_server_process() {
        int pipe_ends[2];
        if (pipe(pipe_ends) != 0) throw std::runtime_error("pipe failed");
        // The child is given the pipe's write end by its descriptor number; -noreset keeps the
        // server from resetting when its last client disconnects.
        process = std::make_unique<child_process>(std::vector<std::string>{
            "/usr/bin/Xvfb", "-displayfd", std::to_string(pipe_ends[1]), "-screen", "0",
            "1280x1024x24", "-nolisten", "tcp", "-noreset"});
        // The parent's copy of the write end is closed so that, once Xvfb exits, read sees end of
        // file instead of waiting.
        close(pipe_ends[1]);
        std::string number;
        pollfd readable{pipe_ends[0], POLLIN, 0};
        char c;
        // Reading stops at the newline after the number, at end of file, or when a single poll
        // waits 10 s with nothing to read; an empty number then means the server did not start.
        while (poll(&readable, 1, 10000) > 0 && read(pipe_ends[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipe_ends[0]);
        if (number.empty()) throw std::runtime_error("Xvfb did not start within 10 s");
        display = ":" + number;
        setenv("DISPLAY", display.c_str(), 1);
    }
};

xcb_screen_t* first_screen(xcb_connection_t* connection) {
    return xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
}

}  // namespace

const std::string& use_x_server() {
    // A function-local static, so the server is made on the first call only and is destroyed at
    // process exit.
    static x_server_process server;
    return server.display;
}

// On Linux, a window on the test process's own X server, reached through a connection of
// its own.
struct test_window::native {
    xcb_connection_t* connection = nullptr;
    xcb_window_t window = 0;

    native() : connection(xcb_connect(nullptr, nullptr)) {}
    ~native() { xcb_disconnect(connection); }
    native(const native&) = delete;
    native& operator=(const native&) = delete;
};

test_window::test_window(int width, int height, std::uint32_t background)
    : width_(width), height_(height) {
    // Called before native_ is made because native's constructor connects with a null display
    // name, which xcb takes from the DISPLAY this call sets.
    use_x_server();
    native_ = std::make_unique<native>();
    xcb_connection_t* connection = native_->connection;
    if (xcb_connection_has_error(connection)) throw std::runtime_error("cannot reach Xvfb");
    xcb_screen_t* screen = first_screen(connection);
    const xcb_window_t window = xcb_generate_id(connection);
    const std::uint32_t values[] = {background};
    xcb_create_window(connection, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0,
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL,
                      values);
    xcb_map_window(connection, window);
    // A round trip after the map: the window is viewable (Xvfb has no window manager).
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    native_->window = window;
}

test_window::~test_window() {
    destroy();
}

std::int64_t test_window::reference() const {
    return native_->window;
}

void test_window::destroy() {
    xcb_connection_t* connection = native_->connection;
    if (native_->window == 0) return;
    xcb_destroy_window(connection, native_->window);
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    native_->window = 0;
}

std::vector<std::uint32_t> test_window::read(int x, int y, int width, int height) const {
    xcb_connection_t* connection = native_->connection;
    auto* reply = xcb_get_image_reply(
        connection,
        xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, native_->window,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), ~0u),
        nullptr);
    if (reply == nullptr) throw std::runtime_error("xcb_get_image failed");
    // The copy takes 4 bytes per pixel and width × height pixels from the reply; masking clears
    // the top byte and keeps the 24 colour bits.
    const auto* data = reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(reply));
    std::vector<std::uint32_t> pixels(data, data + static_cast<std::size_t>(width) * height);
    free(reply);
    for (auto& pixel : pixels) pixel &= 0x00FFFFFF;
    return pixels;
}

}  // namespace livecam::test
