#include "relay_events.h"

#include <atomic>
#include <system_error>

namespace livecam::relay {
namespace {

// The console control handler runs on a thread of its own and knows no object: it finds the
// stop event here.
std::atomic<HANDLE> stop_event{nullptr};

BOOL WINAPI ask_to_stop(DWORD) {
    const HANDLE event = stop_event.load();
    if (event == nullptr) return FALSE;
    SetEvent(event);
    return TRUE;
}

[[noreturn]] void fail(const char* what) {
    throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), what);
}

}  // namespace

// Two events: the socket's (datagrams to read) and the stop event that the console control
// handler sets on Ctrl-C, Ctrl-Break or the closing of the console.
struct relay_events::system_events {
    SOCKET socket = INVALID_SOCKET;
    WSAEVENT readable = WSA_INVALID_EVENT;
    HANDLE stop = nullptr;

    ~system_events() {
        if (stop != nullptr) {
            SetConsoleCtrlHandler(ask_to_stop, FALSE);
            stop_event.store(nullptr);
            CloseHandle(stop);
        }
        if (readable != WSA_INVALID_EVENT) {
            WSAEventSelect(socket, nullptr, 0);
            WSACloseEvent(readable);
        }
    }
};

relay_events::relay_events(const relay_socket& socket)
    : system_(std::make_unique<system_events>()) {
    system_events& s = *system_;
    s.socket = static_cast<SOCKET>(socket.native_handle());
    s.readable = WSACreateEvent();
    if (s.readable == WSA_INVALID_EVENT) fail("cannot make an event");
    if (WSAEventSelect(s.socket, s.readable, FD_READ) != 0) fail("cannot watch the socket");
    s.stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (s.stop == nullptr) fail("cannot make an event");
    stop_event.store(s.stop);
    if (!SetConsoleCtrlHandler(ask_to_stop, TRUE)) fail("cannot handle Ctrl-C");
}

relay_events::~relay_events() = default;

relay_event relay_events::wait(std::chrono::milliseconds timeout) {
    system_events& s = *system_;
    const HANDLE events[] = {s.stop, s.readable};
    const DWORD woken =
        WaitForMultipleObjects(2, events, FALSE, static_cast<DWORD>(timeout.count()));
    if (woken == WAIT_OBJECT_0) return relay_event::stop;
    // A receive that finds the socket empty arms the event again, so a datagram that arrives
    // after the caller's last receive still wakes the next wait.
    WSAResetEvent(s.readable);
    return relay_event::ready;
}

}  // namespace livecam::relay
