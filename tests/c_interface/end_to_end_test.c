/* The whole way through the C interface: the test camera into an actor, through the real
   relay to a viewer, both drawing into one window (local pane left, remote pane right), and
   the test stamp read back from the screen. */

#include <stddef.h>
#include <stdint.h>

#include "check.h"
#include "livecam/livecam.h"
#include "rig.h"
#include "stream_rig.h"

enum { pane_width = stream_rig_pane_width, pane_height = stream_rig_pane_height };
enum { actor_id = 41, viewer_id = 42 };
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
    stream_rig rig;
    const int ready = stream_rig_open(&rig, actor_id, viewer_id);
    rig_window* const window = rig.window;
    livecam_actor* const actor = rig.actor;
    livecam_viewer* const viewer = rig.viewer;
    int started = 0;
    REQUIRE(ready);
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
    CHECK(rig_relay_running(rig.relay));

    CHECK_RESULT(livecam_viewer_stop_view(viewer), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_stop_view(actor), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_stop_send(actor), LIVECAM_OK);
done:
    stream_rig_close(&rig);
}

int main(int argc, char** argv) {
    static const test_case cases[] = {
        {"the_stamp_reaches_the_local_and_the_remote_pane",
         the_stamp_reaches_the_local_and_the_remote_pane},
    };
    return run_test_cases(argc, argv, cases, (int)(sizeof cases / sizeof cases[0]));
}
