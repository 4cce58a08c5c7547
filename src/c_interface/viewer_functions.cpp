// The viewer's C functions: each checks its pointers, then calls the C++ viewer under guarded().

#include "c_interface/call_guard.h"
#include "c_interface/statistics_record.h"
#include "livecam/livecam.h"
#include "livecam/viewer.h"

// Wraps the C++ viewer for C hosts the same way as the actor's functions: livecam_viewer holds one
// viewer by value, and each function rejects a null handle (and a null host or out pointer) with
// LIVECAM_INVALID_ARGUMENT. The rest runs under guarded(), so the viewer's exceptions come back as
// result codes with the thread's message set; the statistics call goes through hand_out instead.
struct livecam_viewer {
    explicit livecam_viewer(int id) : object(id) {}
    viewer object;
};

using livecam::guarded;
using livecam::null_argument;

livecam_result livecam_viewer_create(int id, livecam_viewer** viewer_out) {
    if (viewer_out == nullptr) return null_argument("livecam_viewer_create", "viewer_out");
    *viewer_out = nullptr;
    // As with the actor, the out pointer stays null when the viewer's constructor throws, which it
    // does when the socket or the decoder cannot be set up.
    return guarded([&] { *viewer_out = new livecam_viewer(id); });
}

livecam_result livecam_viewer_destroy(livecam_viewer* viewer) {
    if (viewer == nullptr) return null_argument("livecam_viewer_destroy", "viewer");
    return guarded([&] { delete viewer; });
}

livecam_result livecam_viewer_reset_receive_destination(livecam_viewer* viewer, const char* host,
                                                        const char* unused) {
    if (viewer == nullptr)
        return null_argument("livecam_viewer_reset_receive_destination", "viewer");
    if (host == nullptr) return null_argument("livecam_viewer_reset_receive_destination", "host");
    // The second string is passed on though the viewer does not read it; a host that does not
    // resolve fails with LIVECAM_SYSTEM_ERROR and the previous relay stays.
    return guarded([&] { viewer->object.reset_receive_destation(host, unused); });
}

livecam_result livecam_viewer_reset_view_position(livecam_viewer* viewer, int64_t window, int x,
                                                  int y, int width, int height) {
    if (viewer == nullptr) return null_argument("livecam_viewer_reset_view_position", "viewer");
    return guarded([&] { viewer->object.reset_view_positon(window, x, y, width, height); });
}

livecam_result livecam_viewer_start_view(livecam_viewer* viewer) {
    if (viewer == nullptr) return null_argument("livecam_viewer_start_view", "viewer");
    // start_view does not throw, so this returns LIVECAM_OK even when starting failed and the
    // viewer stayed stopped.
    return guarded([&] { viewer->object.start_view(); });
}

livecam_result livecam_viewer_stop_view(livecam_viewer* viewer) {
    if (viewer == nullptr) return null_argument("livecam_viewer_stop_view", "viewer");
    return guarded([&] { viewer->object.stop_view(); });
}

livecam_result livecam_viewer_reset_actor_id(livecam_viewer* viewer, int actor_id) {
    if (viewer == nullptr) return null_argument("livecam_viewer_reset_actor_id", "viewer");
    return guarded([&] { viewer->object.reset_actor_id(actor_id); });
}

livecam_result livecam_viewer_force_redraw(livecam_viewer* viewer) {
    if (viewer == nullptr) return null_argument("livecam_viewer_force_redraw", "viewer");
    return guarded([&] { viewer->object.force_redraw(); });
}

livecam_result livecam_viewer_get_statistics(const livecam_viewer* viewer,
                                             livecam_viewer_statistics* out) {
    if (viewer == nullptr) return null_argument("livecam_viewer_get_statistics", "viewer");
    if (out == nullptr) return null_argument("livecam_viewer_get_statistics", "out");
    return livecam::hand_out(viewer->object.statistics(), out, "livecam_viewer_get_statistics");
}
