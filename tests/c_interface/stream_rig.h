#ifndef LIVECAM_TESTS_C_INTERFACE_STREAM_RIG_H
#define LIVECAM_TESTS_C_INTERFACE_STREAM_RIG_H

/* What the C tests that run a stream set up: a window of two panes, the real relay, an actor
   on the test camera sending to the relay and drawing into the left pane, and a viewer of that
   actor drawing into the right pane. Nothing is started. */

#include "livecam/livecam.h"
#include "rig.h"

enum { stream_rig_pane_width = 320, stream_rig_pane_height = 240 };

typedef struct stream_rig {
    rig_window* window;
    rig_relay* relay;
    livecam_actor* actor;
    livecam_viewer* viewer;
} stream_rig;

/* Sets the rig up, its relay on an address of the running case's own; returns 0 when the camera,
   the window, the relay, the actor or the viewer could not be made. Either way stream_rig_close
   releases what was made. */
int stream_rig_open(stream_rig* rig, int actor_id, int viewer_id);
void stream_rig_close(stream_rig* rig);

#endif
