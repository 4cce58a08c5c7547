/* A host application built against an installed livecam, with nothing but its headers and
 * library: it lists the cameras, makes an actor and a viewer through the C interface and,
 * given an X11 window, has the viewer draw its view there (the logo, as no picture arrives).
 *   livecam-consumer [WINDOW WIDTH HEIGHT]
 * Exits 0 when every call succeeded, 1 with the library's message otherwise. */
#include <livecam/devices.h>
#include <livecam/livecam.h>
#include <stdio.h>
#include <stdlib.h>

static int succeeded(livecam_result result, const char* call) {
    if (result == LIVECAM_OK) return 1;
    fprintf(stderr, "livecam-consumer: %s: %s (%s)\n", call, livecam_last_error_message(),
            livecam_result_name(result));
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 1 && argc != 4) {
        fprintf(stderr, "usage: livecam-consumer [WINDOW WIDTH HEIGHT]\n");
        return 2;
    }
    for (unsigned int index = 0;; ++index) {
        const char* name = get_device_name_by_index(index);
        if (name == NULL) break;
        printf("camera %u: %s\n", index, name);
    }

    livecam_actor* actor = NULL;
    livecam_viewer* viewer = NULL;
    int ok = succeeded(livecam_actor_create(7, &actor), "livecam_actor_create") &&
             succeeded(livecam_viewer_create(8, &viewer), "livecam_viewer_create");
    if (ok && argc == 4) {
        const int64_t window = strtoll(argv[1], NULL, 0);
        ok = succeeded(livecam_viewer_reset_view_position(viewer, window, 0, 0, atoi(argv[2]),
                                                          atoi(argv[3])),
                       "livecam_viewer_reset_view_position") &&
             succeeded(livecam_viewer_force_redraw(viewer), "livecam_viewer_force_redraw");
    }
    if (viewer != NULL)
        ok = succeeded(livecam_viewer_destroy(viewer), "livecam_viewer_destroy") && ok;
    if (actor != NULL) ok = succeeded(livecam_actor_destroy(actor), "livecam_actor_destroy") && ok;
    if (ok) printf("livecam-consumer: actor and viewer made and ended\n");
    return ok ? 0 : 1;
}
