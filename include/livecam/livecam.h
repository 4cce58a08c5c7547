#ifndef LIVECAM_LIVECAM_H
#define LIVECAM_LIVECAM_H

/*
 * The C interface of livecam, for hosts in C and for hosts built with any compiler (the C++
 * classes in actor.h and viewer.h need the library's own C++ ABI).
 *
 * Every operation of the C++ `actor` and `viewer` has one function here with the same meaning
 * and the same rules; the comments in actor.h and viewer.h apply. What differs:
 *
 * - Objects are opaque handles made by a create function and released by its destroy function.
 *   A handle must not be used after it was destroyed.
 * - Every function returns a livecam_result. No exception ever leaves a function of this
 *   interface. On a result other than LIVECAM_OK, livecam_last_error_message() describes the
 *   failure.
 * - A null handle, a null out pointer and a null host are LIVECAM_INVALID_ARGUMENT; nothing
 *   is changed then.
 * - The bool results of the C++ start calls come back through an out value `started`:
 *   1 when capture runs, 0 when the selected device index names no capture device (the switch
 *   is on nevertheless, as in C++). The call itself still returns LIVECAM_OK; `started` may be
 *   null when the caller does not need it.
 *
 * All functions use the C calling convention. They may be called from any thread, under the
 * same rules as the C++ members; a handle must not be destroyed while another thread still
 * uses it.
 */

#include <stdint.h>

#include "livecam/devices.h"
#include "livecam/export.h"
#include "livecam/log.h"
#include "livecam/statistics.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef enum livecam_result {
    LIVECAM_OK = 0,
    /* A null handle, out pointer or host. */
    LIVECAM_INVALID_ARGUMENT = 1,
    /* A socket could not be opened or bound, a host name did not resolve, or another system
       call failed (for example a thread could not be started). */
    LIVECAM_SYSTEM_ERROR = 2,
    /* Any other failure the library reports, for example "Only one instance enable!" from a
       second actor, or an encoder or decoder that cannot be set up. */
    LIVECAM_RUNTIME_ERROR = 3,
    LIVECAM_OUT_OF_MEMORY = 4,
    /* A failure of unknown kind. */
    LIVECAM_UNKNOWN_ERROR = 5
} livecam_result;

typedef struct livecam_actor livecam_actor;
typedef struct livecam_viewer livecam_viewer;

/* The last failure of the calling thread as readable text ("" before the first). The text
   belongs to the library and stays valid until the next failing call on the same thread. */
LIVECAM_API const char* LIVECAM_CALL livecam_last_error_message(void);

/* A fixed name for a result, such as "LIVECAM_SYSTEM_ERROR"; "unknown result" for a value
   that is not one of them. */
LIVECAM_API const char* LIVECAM_CALL livecam_result_name(livecam_result result);

/* ---- The sending endpoint (actor.h). At most one actor exists in a process. ---- */

/* Makes an actor with `id` and stores it in *actor_out (null on failure). A second actor
   while one exists is LIVECAM_RUNTIME_ERROR with the message "Only one instance enable!";
   a socket that cannot be opened is LIVECAM_SYSTEM_ERROR. */
LIVECAM_API livecam_result LIVECAM_CALL livecam_actor_create(int id, livecam_actor** actor_out);
/* Stops capture (waiting for the capture thread) and releases the actor. */
LIVECAM_API livecam_result LIVECAM_CALL livecam_actor_destroy(livecam_actor* actor);

LIVECAM_API livecam_result LIVECAM_CALL livecam_actor_start_view(livecam_actor* actor,
                                                                 int* started);
LIVECAM_API livecam_result LIVECAM_CALL livecam_actor_stop_view(livecam_actor* actor);
LIVECAM_API livecam_result LIVECAM_CALL livecam_actor_start_send(livecam_actor* actor,
                                                                 int* started);
LIVECAM_API livecam_result LIVECAM_CALL livecam_actor_stop_send(livecam_actor* actor);
/* Selects the camera (0-based index, see get_device_name_by_index); when capture runs it is
   restarted, and *started tells how that start went (1 when capture does not run). */
LIVECAM_API livecam_result LIVECAM_CALL livecam_actor_reset_device_index(livecam_actor* actor,
                                                                         int index, int* started);
/* window: the host window's handle (X11 window id, or HWND) in the low 32 bits. */
LIVECAM_API livecam_result LIVECAM_CALL livecam_actor_reset_view_position(livecam_actor* actor,
                                                                          int64_t window, int x,
                                                                          int y, int width,
                                                                          int height);
/* Sends to UDP port 3001 of host; port is not used and may be null. A host that does not
   resolve is LIVECAM_SYSTEM_ERROR, and the previous destination stays. */
LIVECAM_API livecam_result LIVECAM_CALL livecam_actor_reset_send_destination(livecam_actor* actor,
                                                                             const char* host,
                                                                             const char* port);
/* The key this actor proves to a relay that guards its id with one; a null or empty key
   clears it. */
LIVECAM_API livecam_result LIVECAM_CALL livecam_actor_reset_publish_key(livecam_actor* actor,
                                                                        const char* key);
LIVECAM_API livecam_result LIVECAM_CALL livecam_actor_force_redraw(livecam_actor* actor);
/* Low latency on request: `on` other than 0 switches it on, 0 back off (the default). An
   encoder that cannot be opened in the new mode is LIVECAM_RUNTIME_ERROR, and the actor stays
   in the old one. */
LIVECAM_API livecam_result LIVECAM_CALL livecam_actor_reset_low_latency(livecam_actor* actor,
                                                                        int on);
/* Fills *out with the actor's totals (statistics.h), as many fields as out->size bytes hold.
   A size smaller than the size field itself is LIVECAM_INVALID_ARGUMENT. */
LIVECAM_API livecam_result LIVECAM_CALL livecam_actor_get_statistics(const livecam_actor* actor,
                                                                     livecam_actor_statistics* out);

/* ---- The receiving endpoint (viewer.h). ---- */

/* Makes a viewer with its own `id` and stores it in *viewer_out (null on failure). */
LIVECAM_API livecam_result LIVECAM_CALL livecam_viewer_create(int id, livecam_viewer** viewer_out);
/* Stops receiving (waiting for the receiving threads) and releases the viewer. */
LIVECAM_API livecam_result LIVECAM_CALL livecam_viewer_destroy(livecam_viewer* viewer);

/* The relay's host (name or IPv4 address; port 3001 always); `unused` may be null. A host
   that does not resolve is LIVECAM_SYSTEM_ERROR, and the previous destination stays. */
LIVECAM_API livecam_result LIVECAM_CALL livecam_viewer_reset_receive_destination(
    livecam_viewer* viewer, const char* host, const char* unused);
/* window: the host window's handle (X11 window id, or HWND) in the low 32 bits. */
LIVECAM_API livecam_result LIVECAM_CALL livecam_viewer_reset_view_position(livecam_viewer* viewer,
                                                                           int64_t window, int x,
                                                                           int y, int width,
                                                                           int height);
/* Starts asking for and receiving video. As in C++, a failure inside leaves the viewer
   stopped and is not reported: the result is LIVECAM_OK for every valid handle. */
LIVECAM_API livecam_result LIVECAM_CALL livecam_viewer_start_view(livecam_viewer* viewer);
LIVECAM_API livecam_result LIVECAM_CALL livecam_viewer_stop_view(livecam_viewer* viewer);
/* The actor to show; view requests carry it from the next start_view on. */
LIVECAM_API livecam_result LIVECAM_CALL livecam_viewer_reset_actor_id(livecam_viewer* viewer,
                                                                      int actor_id);
LIVECAM_API livecam_result LIVECAM_CALL livecam_viewer_force_redraw(livecam_viewer* viewer);
/* Fills *out with the viewer's totals (statistics.h), as many fields as out->size bytes hold.
   A size smaller than the size field itself is LIVECAM_INVALID_ARGUMENT. */
LIVECAM_API livecam_result LIVECAM_CALL
livecam_viewer_get_statistics(const livecam_viewer* viewer, livecam_viewer_statistics* out);

#ifdef __cplusplus
}
#endif

#endif /* LIVECAM_LIVECAM_H */
