#ifndef LIVECAM_STATISTICS_H
#define LIVECAM_STATISTICS_H

/*
 * Running totals of an actor and of a viewer since it was made, for hosts in C and in C++
 * (livecam_actor_get_statistics, livecam_viewer_get_statistics, actor::statistics,
 * viewer::statistics). Reading them takes no lock and costs well under a microsecond, so a
 * host may read them every frame, from any thread.
 *
 * Each record starts with its size. A C host sets `size` to sizeof the record it was built
 * with and gets the fields that fit in that many bytes; fields are only ever added at the end,
 * so a host built against an older header keeps working. The library sets `size` to the
 * number of bytes it wrote. The totals are read one by one while the endpoint runs, so two
 * fields may be a datagram or a frame apart.
 */

#include <stdint.h>

typedef struct livecam_viewer_statistics {
    uint32_t size; /* the caller sets sizeof(livecam_viewer_statistics) */
    /* Every datagram that reached the viewer from anywhere, and of those the ones it did not
       take: the sum of the dropped_ fields below. */
    uint64_t datagrams_received;
    uint64_t datagrams_dropped;
    /* Frames whose fragments all came; frames decoded and drawn as a new picture; frames
       given up before they completed (lost fragments that no repair brought). */
    uint64_t frames_completed;
    uint64_t frames_shown;
    uint64_t frames_given_up;

    /* Drops by reason. */
    uint64_t dropped_foreign_source; /* not from the relay's address */
    uint64_t dropped_not_video;      /* a message kind the viewer does not take */
    uint64_t dropped_wrong_actor;    /* fragments of another actor */
    uint64_t dropped_malformed;      /* bounds of the datagram format broken */
    uint64_t dropped_too_long;       /* a frame larger than the viewer takes */
    uint64_t dropped_duplicate;      /* had already, or of a frame shown or given up */

    /* Complete frames not decoded: neither a key frame nor the one after the last shown. */
    uint64_t frames_rejected;
    /* Loss repair: requests for missing fragments, fragments that came after such a request,
       and requests to replay the stream from its latest key frame. */
    uint64_t repair_requests_sent;
    uint64_t fragments_repaired;
    uint64_t resync_requests_sent;
    /* When the latest new picture was drawn, in microseconds since 1970-01-01 UTC; 0 before
       the first. */
    int64_t last_picture_time_us;
} livecam_viewer_statistics;

typedef struct livecam_actor_statistics {
    uint32_t size; /* the caller sets sizeof(livecam_actor_statistics) */
    /* Camera pictures taken into the pipeline; pictures the encoder turned into a frame;
       frames sent whole; video datagrams sent and their bytes (headers included); frames whose
       sending failed (no destination, a send error). Repairs sent again are not counted here. */
    uint64_t frames_captured;
    uint64_t frames_encoded;
    uint64_t frames_sent;
    uint64_t datagrams_sent;
    uint64_t bytes_sent;
    uint64_t send_failures;

    /* Pictures drawn into the local view. */
    uint64_t frames_drawn;
    /* Loss repair: requests from the relay and the fragments sent again for them. */
    uint64_t repair_requests_received;
    uint64_t fragments_resent;
} livecam_actor_statistics;

#endif /* LIVECAM_STATISTICS_H */
