// The actor's C functions: each checks its pointers, then calls the C++ actor under guarded().

#include "c_interface/call_guard.h"
#include "c_interface/statistics_record.h"
#include "livecam/actor.h"
#include "livecam/livecam.h"

// Wraps the C++ actor for C hosts: livecam_actor holds one actor by value, so creating and
// destroying the handle makes and releases the actor. Every function first rejects a null handle,
// and some also a null host or out pointer, with LIVECAM_INVALID_ARGUMENT and a message naming the
// function and argument. The rest of each call runs inside guarded(), so an exception becomes a
// result code and sets the thread's last error. The statistics call instead goes through hand_out,
// which is noexcept.
struct livecam_actor {
    explicit livecam_actor(int id) : object(id) {}
    actor object;
};

using livecam::guarded;
using livecam::null_argument;

livecam_result livecam_actor_create(int id, livecam_actor** actor_out) {
    // The out pointer is cleared before construction, so when the actor's constructor throws the
    // host holds null rather than a stale value; new frees the storage of a failed construction.
    if (actor_out == nullptr) return null_argument("livecam_actor_create", "actor_out");
    *actor_out = nullptr;
    return guarded([&] { *actor_out = new livecam_actor(id); });
}

livecam_result livecam_actor_destroy(livecam_actor* actor) {
    if (actor == nullptr) return null_argument("livecam_actor_destroy", "actor");
    // The handle must not be used after this call.
    return guarded([&] { delete actor; });
}

livecam_result livecam_actor_start_view(livecam_actor* actor, int* started) {
    if (actor == nullptr) return null_argument("livecam_actor_start_view", "actor");
    // start_view's boolean outcome reaches the host through started, which may be null to ignore
    // it; when the call throws, started is left unwritten.
    return guarded([&] { livecam::report_started(started, actor->object.start_view()); });
}

livecam_result livecam_actor_stop_view(livecam_actor* actor) {
    if (actor == nullptr) return null_argument("livecam_actor_stop_view", "actor");
    return guarded([&] { actor->object.stop_view(); });
}

livecam_result livecam_actor_start_send(livecam_actor* actor, int* started) {
    if (actor == nullptr) return null_argument("livecam_actor_start_send", "actor");
    return guarded([&] { livecam::report_started(started, actor->object.start_send()); });
}

livecam_result livecam_actor_stop_send(livecam_actor* actor) {
    if (actor == nullptr) return null_argument("livecam_actor_stop_send", "actor");
    return guarded([&] { actor->object.stop_send(); });
}

livecam_result livecam_actor_reset_device_index(livecam_actor* actor, int index, int* started) {
    if (actor == nullptr) return null_argument("livecam_actor_reset_device_index", "actor");
    // Switching cameras reports its outcome through started the same way as the start calls.
    return guarded(
        [&] { livecam::report_started(started, actor->object.reset_device_index(index)); });
}

livecam_result livecam_actor_reset_view_position(livecam_actor* actor, int64_t window, int x, int y,
                                                 int width, int height) {
    if (actor == nullptr) return null_argument("livecam_actor_reset_view_position", "actor");
    return guarded([&] { actor->object.reset_view_position(window, x, y, width, height); });
}

livecam_result livecam_actor_reset_send_destination(livecam_actor* actor, const char* host,
                                                    const char* port) {
    if (actor == nullptr) return null_argument("livecam_actor_reset_send_destination", "actor");
    // Only host is checked for null here; port reaches the actor as given, null included.
    if (host == nullptr) return null_argument("livecam_actor_reset_send_destination", "host");
    return guarded([&] { actor->object.reset_send_destination(host, port); });
}

livecam_result livecam_actor_reset_publish_key(livecam_actor* actor, const char* key) {
    if (actor == nullptr) return null_argument("livecam_actor_reset_publish_key", "actor");
    return guarded([&] { actor->object.reset_publish_key(key); });
}

livecam_result livecam_actor_force_redraw(livecam_actor* actor) {
    if (actor == nullptr) return null_argument("livecam_actor_force_redraw", "actor");
    return guarded([&] { actor->object.force_redraw(); });
}

livecam_result livecam_actor_reset_low_latency(livecam_actor* actor, int on) {
    if (actor == nullptr) return null_argument("livecam_actor_reset_low_latency", "actor");
    // Any nonzero value turns low latency on, so 2 or -1 act as 1.
    return guarded([&] { actor->object.reset_low_latency(on != 0); });
}

livecam_result livecam_actor_get_statistics(const livecam_actor* actor,
                                            livecam_actor_statistics* out) {
    if (actor == nullptr) return null_argument("livecam_actor_get_statistics", "actor");
    if (out == nullptr) return null_argument("livecam_actor_get_statistics", "out");
    // hand_out reads the host's size field and copies only that many bytes of the filled record,
    // at most its full size; a size under four bytes is rejected and out is left untouched.
    return livecam::hand_out(actor->object.statistics(), out, "livecam_actor_get_statistics");
}
