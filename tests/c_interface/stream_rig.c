/*
 * Sets up one window two panes wide, the relay for the running case, an actor that sends the test
 * camera to the relay and draws into the left pane, and a viewer that takes that actor's stream
 * from the relay and draws into the right pane. Every field is filled before the first REQUIRE, so
 * stream_rig_close can release whatever was made even when open returns 0.
 */
#include "stream_rig.h"

#include <stddef.h>
#include <stdint.h>

#include "check.h"

int stream_rig_open(stream_rig* rig, int actor_id, int viewer_id) {
    /* The camera index comes first, before anything lists the devices. */
    const int camera = rig_test_camera_index();
    int started = 0;
    rig->window = rig_open_window(2 * stream_rig_pane_width, stream_rig_pane_height);
    rig->relay = rig_start_relay(running_case_name());
    /* Null until made, so stream_rig_close skips what was never made. */
    rig->actor = NULL;
    rig->viewer = NULL;
    REQUIRE(CHECK(camera >= 0) && CHECK(rig->window != NULL) && CHECK(rig->relay != NULL));
    const int64_t reference = rig_window_reference(rig->window);
    const char* const relay_address = rig_relay_address(rig->relay);

    REQUIRE(CHECK_RESULT(livecam_actor_create(actor_id, &rig->actor), LIVECAM_OK));
    /* Only the creates end the setup; a failure of the settings that follow is counted, and the
       case goes on. */
    CHECK_RESULT(livecam_actor_reset_device_index(rig->actor, camera, &started), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_reset_send_destination(rig->actor, relay_address, "3001"),
                 LIVECAM_OK);
    CHECK_RESULT(livecam_actor_reset_view_position(rig->actor, reference, 0, 0,
                                                   stream_rig_pane_width, stream_rig_pane_height),
                 LIVECAM_OK);

    REQUIRE(CHECK_RESULT(livecam_viewer_create(viewer_id, &rig->viewer), LIVECAM_OK));
    CHECK_RESULT(livecam_viewer_reset_receive_destination(rig->viewer, relay_address, NULL),
                 LIVECAM_OK);
    CHECK_RESULT(livecam_viewer_reset_actor_id(rig->viewer, actor_id), LIVECAM_OK);
    CHECK_RESULT(
        livecam_viewer_reset_view_position(rig->viewer, reference, stream_rig_pane_width, 0,
                                           stream_rig_pane_width, stream_rig_pane_height),
        LIVECAM_OK);
    /* Returned once both endpoints exist, even if one of their settings failed. */
    return 1;
done:
    return 0;
}

void stream_rig_close(stream_rig* rig) {
    /* Released in the reverse order of creation: the endpoints before the relay and the window
       they use. */
    if (rig->viewer != NULL) CHECK_RESULT(livecam_viewer_destroy(rig->viewer), LIVECAM_OK);
    if (rig->actor != NULL) CHECK_RESULT(livecam_actor_destroy(rig->actor), LIVECAM_OK);
    if (rig->relay != NULL) rig_stop_relay(rig->relay);
    if (rig->window != NULL) rig_close_window(rig->window);
}
