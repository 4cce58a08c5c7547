/* The whole way through the C interface: the test camera into an actor, through the real
   relay to a viewer, both drawing into one window (local pane left, remote pane right), and
   the test stamp read back from the screen. */

#include <stddef.h>
#include <stdint.h>

#include "check.h"
#include "livecam/livecam.h"
#include "rig.h"

/* The build's choice: an address of this test's own on Linux; 127.0.0.1 under Wine, which binds
   a Windows socket to exactly the address asked for only when an interface has it. */
static const char* const relay_address = LIVECAM_C_TEST_RELAY_ADDRESS;
enum { pane_width = 320, pane_height = 240, actor_id = 41, viewer_id = 42 };
/* Generous: a busy machine (or Wine) may be slow, but never this slow. */
enum { wait_limit_ms = 30000 };

/* Whether the pane at x shows a stamp `frames` past the first one it shows, within the limit. */
static int shows_new_frames(const rig_window* window, int x, uint32_t frames) {
    const int64_t deadline = rig_now_ms() + wait_limit_ms;
    int have_first = 0;
    uint32_t first = 0;
    while (rig_now_ms() < deadline) {
        uint32_t shown = 0;
        if (rig_shown_stamp(window, x, 0, pane_width, pane_height, &shown)) {
            if (!have_first) {
                first = shown;
                have_first = 1;
            } else if (shown - first >= frames) {
                return 1;
            }
        }
        rig_pause_ms(10);
    }
    return 0;
}

static void the_stamp_reaches_the_local_and_the_remote_pane(void) {
    const int camera = rig_test_camera_index();
    rig_window* window = rig_open_window(2 * pane_width, pane_height);
    rig_relay* relay = rig_start_relay(relay_address);
    livecam_actor* actor = NULL;
    livecam_viewer* viewer = NULL;
    int started = 0;
    REQUIRE(CHECK(camera >= 0) && CHECK(window != NULL) && CHECK(relay != NULL));
    const int64_t reference = rig_window_reference(window);

    REQUIRE(CHECK_RESULT(livecam_actor_create(actor_id, &actor), LIVECAM_OK));
    CHECK_RESULT(livecam_actor_reset_device_index(actor, camera, &started), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_reset_send_destination(actor, relay_address, "3001"), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_reset_view_position(actor, reference, 0, 0, pane_width, pane_height),
                 LIVECAM_OK);

    REQUIRE(CHECK_RESULT(livecam_viewer_create(viewer_id, &viewer), LIVECAM_OK));
    CHECK_RESULT(livecam_viewer_reset_receive_destination(viewer, relay_address, NULL), LIVECAM_OK);
    CHECK_RESULT(livecam_viewer_reset_actor_id(viewer, actor_id), LIVECAM_OK);
    CHECK_RESULT(livecam_viewer_reset_view_position(viewer, reference, pane_width, 0, pane_width,
                                                    pane_height),
                 LIVECAM_OK);
    CHECK_RESULT(livecam_viewer_force_redraw(viewer), LIVECAM_OK);
    CHECK_RESULT(livecam_viewer_start_view(viewer), LIVECAM_OK);

    started = 0;
    CHECK_RESULT(livecam_actor_start_send(actor, &started), LIVECAM_OK);
    CHECK(started == 1);
    started = 0;
    CHECK_RESULT(livecam_actor_start_view(actor, &started), LIVECAM_OK);
    CHECK(started == 1);

    CHECK(shows_new_frames(window, 0, 5));
    CHECK(shows_new_frames(window, pane_width, 5));
    /* The remote pane shows a picture that the local pane has shown already. */
    uint32_t remote = 0;
    uint32_t local = 0;
    CHECK(rig_shown_stamp(window, pane_width, 0, pane_width, pane_height, &remote));
    CHECK(rig_shown_stamp(window, 0, 0, pane_width, pane_height, &local));
    CHECK(remote <= local);
    /* Low latency while sending: the remote pane goes on showing new pictures. */
    CHECK_RESULT(livecam_actor_reset_low_latency(actor, 1), LIVECAM_OK);
    CHECK(shows_new_frames(window, pane_width, 5));
    CHECK_RESULT(livecam_actor_force_redraw(actor), LIVECAM_OK);
    CHECK(rig_relay_running(relay));

    CHECK_RESULT(livecam_viewer_stop_view(viewer), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_stop_view(actor), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_stop_send(actor), LIVECAM_OK);
done:
    if (viewer != NULL) CHECK_RESULT(livecam_viewer_destroy(viewer), LIVECAM_OK);
    if (actor != NULL) CHECK_RESULT(livecam_actor_destroy(actor), LIVECAM_OK);
    if (relay != NULL) rig_stop_relay(relay);
    if (window != NULL) rig_close_window(window);
}

int main(int argc, char** argv) {
    static const test_case cases[] = {
        {"the_stamp_reaches_the_local_and_the_remote_pane",
         the_stamp_reaches_the_local_and_the_remote_pane},
    };
    return run_test_cases(argc, argv, cases, (int)(sizeof cases / sizeof cases[0]));
}
