/*
 * Provides an X window through xcb that holds the demo's panes. The constructor connects and sizes
 * the window to enclose every pane plus a label strip. It registers WM_DELETE_WINDOW so that a
 * close arrives as a client message, and makes a label context with the "fixed" font when that
 * font opens. It also loads the keyboard map. wait_events drains queued events into a
 * window_events summary, waiting on the connection's descriptor only when none is queued. read
 * copies a rectangle of the window as 32-bit pixels.
 */
#include "demo_window.h"

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>

namespace demo {
namespace {

constexpr int margin = 10;
constexpr int label_height = 20;

// xcb replies and errors are allocated with malloc, so they are released with free.
struct free_deleter {
    void operator()(void* reply) const { std::free(reply); }
};
template <class T>
using reply_ptr = std::unique_ptr<T, free_deleter>;

xcb_atom_t intern(xcb_connection_t* connection, const char* name) {
    // Blocks for the reply; a failed request gives XCB_ATOM_NONE.
    reply_ptr<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

}  // namespace

demo_window::demo_window(const std::string& title, std::vector<pane> panes, int x, int y)
    : panes_(std::move(panes)) {
    const char* display = std::getenv("DISPLAY");
    // A null display name makes xcb use DISPLAY; the variable is read only for the error message.
    connection_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection_)) {
        // An xcb connection in error must still be disconnected to free it.
        xcb_disconnect(connection_);
        throw std::runtime_error(
            std::string("cannot open the X display ") +
            (display ? std::string("'") + display + "'" : "(DISPLAY is not set)"));
    }
    // For the loopback panes this gives a width of 340 + 320 + 10 = 670 and a height of 10 + 240 +
    // 20 + 5 = 275.
    for (const pane& p : panes_) {
        width_ = std::max(width_, p.x + p.width + margin);
        height_ = std::max(height_, p.y + p.height + label_height + margin / 2);
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
    window_ = xcb_generate_id(connection_);
    // The values follow the mask's bit order: the background pixel, then the event mask.
    const std::uint32_t values[] = {screen->black_pixel,
                                    XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_KEY_PRESS};
    xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root,
                      static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                      static_cast<std::uint16_t>(width_), static_cast<std::uint16_t>(height_), 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_NAME,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(title.size()), title.data());
    const xcb_atom_t protocols = intern(connection_, "WM_PROTOCOLS");
    delete_atom_ = intern(connection_, "WM_DELETE_WINDOW");
    // This asks the window manager to send a delete message instead of killing the connection.
    xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, window_, protocols, XCB_ATOM_ATOM, 32,
                        1, &delete_atom_);

    const xcb_font_t font = xcb_generate_id(connection_);
    // The font open is checked with a round trip. On failure no label context is made, and
    // draw_labels and the destructor then skip it.
    if (reply_ptr<xcb_generic_error_t> error{
            xcb_request_check(connection_, xcb_open_font_checked(connection_, font, 5, "fixed"))};
        !error) {
        label_context_ = xcb_generate_id(connection_);
        const std::uint32_t label_values[] = {screen->white_pixel, screen->black_pixel, font};
        xcb_create_gc(connection_, label_context_, window_,
                      XCB_GC_FOREGROUND | XCB_GC_BACKGROUND | XCB_GC_FONT, label_values);
        // The graphics context keeps its own reference, so the font id can be closed at once.
        xcb_close_font(connection_, font);
    }
    load_keymap();
    xcb_map_window(connection_, window_);
    xcb_flush(connection_);
}

demo_window::~demo_window() {
    if (label_context_ != 0) xcb_free_gc(connection_, label_context_);
    xcb_destroy_window(connection_, window_);
    xcb_flush(connection_);
    xcb_disconnect(connection_);
}

void demo_window::load_keymap() {
    const xcb_setup_t* setup = xcb_get_setup(connection_);
    first_keycode_ = setup->min_keycode;
    // With keycodes 8 to 255, for example, this asks for 248 codes.
    const int count = setup->max_keycode - setup->min_keycode + 1;
    reply_ptr<xcb_get_keyboard_mapping_reply_t> reply(xcb_get_keyboard_mapping_reply(
        connection_,
        xcb_get_keyboard_mapping(connection_, first_keycode_, static_cast<std::uint8_t>(count)),
        nullptr));
    // On failure keysyms_ stays empty, so key presses produce no characters.
    if (!reply) return;
    symbols_per_keycode_ = reply->keysyms_per_keycode;
    const xcb_keysym_t* symbols = xcb_get_keyboard_mapping_keysyms(reply.get());
    keysyms_.assign(symbols, symbols + xcb_get_keyboard_mapping_keysyms_length(reply.get()));
}

void demo_window::draw_labels() {
    if (label_context_ == 0) return;
    for (const pane& p : panes_) {
        xcb_image_text_8(connection_, static_cast<std::uint8_t>(p.label.size()), window_,
                         label_context_, static_cast<std::int16_t>(p.x),
                         static_cast<std::int16_t>(p.y + p.height + 15), p.label.c_str());
    }
    xcb_flush(connection_);
}

void demo_window::handle(xcb_generic_event_t* event, window_events& events) {
    // Masking clears the bit that marks events sent by other clients, so those are handled like
    // real ones.
    switch (event->response_type & 0x7F) {
        case XCB_EXPOSE:
            events.exposed = true;
            break;
        case XCB_KEY_PRESS: {
            const auto* press = reinterpret_cast<xcb_key_press_event_t*>(event);
            // This is the index of the keycode's first keysym; for example keycode 38 with first
            // code 8 and 7 symbols per code gives 210.
            const std::size_t at =
                static_cast<std::size_t>(press->detail - first_keycode_) * symbols_per_keycode_;
            // Only keysyms 0x20 to 0x7E are kept; in that range they equal their ASCII characters.
            if (at < keysyms_.size() && keysyms_[at] >= 0x20 && keysyms_[at] < 0x7F)
                events.keys += static_cast<char>(keysyms_[at]);
            break;
        }
        case XCB_CLIENT_MESSAGE: {
            const auto* message = reinterpret_cast<xcb_client_message_event_t*>(event);
            if (message->data.data32[0] == delete_atom_) events.closed = true;
            break;
        }
        default:
            break;
    }
}

window_events demo_window::wait_events(int timeout_ms) {
    window_events events;
    // A queued event is taken first, so already pending events are returned without waiting.
    reply_ptr<xcb_generic_event_t> event(xcb_poll_for_event(connection_));
    if (!event) {
        pollfd readable{xcb_get_file_descriptor(connection_), POLLIN, 0};
        // The poll result is ignored: a timeout and readiness both fall through to one more check.
        poll(&readable, 1, timeout_ms);
        event.reset(xcb_poll_for_event(connection_));
    }
    // Every queued event is drained into the one summary.
    for (; event; event.reset(xcb_poll_for_event(connection_))) handle(event.get(), events);
    // A broken connection is reported as closed so the demo loop ends.
    if (xcb_connection_has_error(connection_)) events.closed = true;
    return events;
}

void demo_window::read(int x, int y, int width, int height,
                       std::vector<std::uint32_t>& pixels) const {
    reply_ptr<xcb_get_image_reply_t> reply(xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window_, static_cast<std::int16_t>(x),
                      static_cast<std::int16_t>(y), static_cast<std::uint16_t>(width),
                      static_cast<std::uint16_t>(height), ~0u),
        nullptr));
    const std::size_t count = static_cast<std::size_t>(width) * height;
    // Zero-filled first, so a failed or short reply leaves black pixels of the requested size.
    pixels.assign(count, 0);
    // This assumes 4 bytes per pixel and skips the copy when the reply holds fewer.
    if (!reply || xcb_get_image_data_length(reply.get()) < static_cast<int>(count * 4)) return;
    std::memcpy(pixels.data(), xcb_get_image_data(reply.get()), count * 4);
    // The top byte is cleared so pixels compare by their colour bytes only.
    for (auto& pixel : pixels) pixel &= 0x00FFFFFF;
}

}  // namespace demo
