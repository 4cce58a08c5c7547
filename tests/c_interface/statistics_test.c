/* The statistics through the C interface: totals that move while the test camera's stream runs
   from an actor through the real relay to a viewer, and records of every size a host may have
   been built with. */

#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <time.h>

#include "check.h"
#include "livecam/livecam.h"
#include "rig.h"
#include "stream_rig.h"

/* Fixed ids: the viewer is pointed at actor_id so it takes that actor's stream. */
enum { actor_id = 51, viewer_id = 52 };
enum { wait_limit_ms = 30000 };

/* Zeroed and sized to the full record, so every field is filled; a failed call is counted and the
   zeroed record is still returned. */
static livecam_viewer_statistics viewer_totals(livecam_viewer* viewer) {
    livecam_viewer_statistics totals;
    memset(&totals, 0, sizeof totals);
    totals.size = sizeof totals;
    CHECK_RESULT(livecam_viewer_get_statistics(viewer, &totals), LIVECAM_OK);
    return totals;
}

static livecam_actor_statistics actor_totals(livecam_actor* actor) {
    livecam_actor_statistics totals;
    memset(&totals, 0, sizeof totals);
    totals.size = sizeof totals;
    CHECK_RESULT(livecam_actor_get_statistics(actor, &totals), LIVECAM_OK);
    return totals;
}

/* Waits, within the limit, until the viewer has shown `shown` pictures and the actor has sent
   `sent` frames. */
static int wait_for_totals(livecam_actor* actor, livecam_viewer* viewer, uint64_t sent,
                           uint64_t shown) {
    const int64_t deadline = rig_now_ms() + wait_limit_ms;
    while (rig_now_ms() < deadline) {
        /* Both totals must reach their targets in the same pass. */
        if (actor_totals(actor).frames_sent >= sent && viewer_totals(viewer).frames_shown >= shown)
            return 1;
        rig_pause_ms(20);
    }
    return 0;
}

static void the_totals_move_while_a_stream_runs_through_the_relay(void) {
    stream_rig rig;
    const int ready = stream_rig_open(&rig, actor_id, viewer_id);
    livecam_actor* const actor = rig.actor;
    livecam_viewer* const viewer = rig.viewer;
    int started = 0;
    REQUIRE(ready);

    /* Taken before any start, so every total must still be zero. */
    const livecam_viewer_statistics idle = viewer_totals(viewer);
    CHECK(idle.datagrams_received == 0 && idle.frames_shown == 0 && idle.last_picture_time_us == 0);
    CHECK_RESULT(livecam_viewer_start_view(viewer), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_start_send(actor, &started), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_start_view(actor, &started), LIVECAM_OK);
    /* The first wait makes sure the stream flows; the second then measures progress from a
       snapshot taken while it runs. */
    REQUIRE(CHECK(wait_for_totals(actor, viewer, 3, 3)));

    const livecam_actor_statistics sent_before = actor_totals(actor);
    const livecam_viewer_statistics seen_before = viewer_totals(viewer);
    /* The targets are relative: five more frames sent and five more shown than in the snapshot. */
    REQUIRE(CHECK(
        wait_for_totals(actor, viewer, sent_before.frames_sent + 5, seen_before.frames_shown + 5)));
    const livecam_actor_statistics sent = actor_totals(actor);
    const livecam_viewer_statistics seen = viewer_totals(viewer);

    CHECK(sent.size == sizeof sent);
    /* A frame can only be sent after it is encoded, and encoded after it is captured, so these
       totals never rise in the other order. */
    CHECK(sent.frames_captured >= sent.frames_encoded);
    CHECK(sent.frames_encoded >= sent.frames_sent);
    CHECK(sent.frames_captured > sent_before.frames_captured);
    /* Each sent frame takes at least one datagram. */
    CHECK(sent.datagrams_sent >= sent.frames_sent);
    CHECK(sent.datagrams_sent > sent_before.datagrams_sent);
    CHECK(sent.bytes_sent > sent_before.bytes_sent);
    CHECK(sent.bytes_sent > 12 * sent.datagrams_sent); /* every datagram: header and payload */
    CHECK(sent.send_failures == 0);
    CHECK(sent.frames_drawn > sent_before.frames_drawn);

    CHECK(seen.size == sizeof seen);
    CHECK(seen.datagrams_received > seen_before.datagrams_received);
    CHECK(seen.datagrams_received >= seen.datagrams_dropped);
    /* Every dropped datagram is counted under exactly one of the six reasons. */
    CHECK(seen.datagrams_dropped == seen.dropped_foreign_source + seen.dropped_not_video +
                                        seen.dropped_wrong_actor + seen.dropped_malformed +
                                        seen.dropped_too_long + seen.dropped_duplicate);
    CHECK(seen.frames_completed > seen_before.frames_completed);
    CHECK(seen.frames_completed >= seen.frames_shown);
    /* Frames given up may stay the same but never go down. */
    CHECK(seen.frames_given_up >= seen_before.frames_given_up);
    /* Wall-clock seconds turned into microseconds; the last picture time must lie within a minute
       either way of now, so it is a wall-clock time and not one from a monotonic clock. */
    const int64_t now_us = (int64_t)time(NULL) * 1000000;
    CHECK(seen.last_picture_time_us > seen_before.last_picture_time_us);
    CHECK(seen.last_picture_time_us > now_us - 60 * 1000000LL);
    CHECK(seen.last_picture_time_us < now_us + 60 * 1000000LL);

    CHECK_RESULT(livecam_viewer_stop_view(viewer), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_stop_view(actor), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_stop_send(actor), LIVECAM_OK);
done:
    stream_rig_close(&rig);
}

/* A record with room after it, so that a caller claiming more than the library's record
   holds can be seen to get only the library's. */
typedef union record_room {
    /* The 64-bit member aligns the bytes for records that hold 64-bit fields. */
    uint64_t align;
    /* Room for both records and 64 bytes more, so the largest size asked for, a record plus 48,
       fits with bytes left to stay marked. */
    unsigned char bytes[sizeof(livecam_viewer_statistics) + sizeof(livecam_actor_statistics) + 64];
} record_room;

/* The fill for bytes the library must not write. */
enum { untouched = 0xA5 };

/* One signature for both getters, so check_size serves the actor and the viewer alike. */
typedef livecam_result (*statistics_getter)(void* endpoint, void* out);

static livecam_result get_viewer(void* endpoint, void* out) {
    return livecam_viewer_get_statistics((livecam_viewer*)endpoint,
                                         (livecam_viewer_statistics*)out);
}

static livecam_result get_actor(void* endpoint, void* out) {
    return livecam_actor_get_statistics((livecam_actor*)endpoint, (livecam_actor_statistics*)out);
}

/* Asks with `size` and checks what is written: for a fresh endpoint every total is 0, so the
   fields that fit read 0 and every byte past them keeps its mark. */
static void check_size(statistics_getter get, void* endpoint, size_t record_size, uint32_t size) {
    record_room room;
    memset(room.bytes, untouched, sizeof room.bytes);
    /* The asked-for size goes in the record's first four bytes, as a host would set it. */
    memcpy(room.bytes, &size, sizeof size);
    /* A size below four cannot even hold the size field itself, so the call must be refused and
       nothing written. */
    const int too_small = size < sizeof(uint32_t);
    if (!CHECK_RESULT(get(endpoint, room.bytes), too_small ? LIVECAM_INVALID_ARGUMENT : LIVECAM_OK))
        return;
    /* The library writes the smaller of the asked size and its own record size. For example,
       sizeof(record) + 48 writes sizeof(record) bytes and reports that size back, and a size that
       ends mid-field writes exactly that many bytes. */
    const size_t written = too_small ? 0 : (size < record_size ? size : record_size);
    uint32_t size_field = 0;
    memcpy(&size_field, room.bytes, sizeof size_field);
    /* A refused call leaves the size field as it was asked, for example 3; otherwise the field
       reports the bytes written. */
    CHECK(size_field == (too_small ? size : (uint32_t)written));
    int fields_zero = 1, rest_untouched = 1;
    /* Byte 4 up to the written length must be zero, since every total of a fresh endpoint is 0. */
    for (size_t i = sizeof(uint32_t); i < written; ++i) fields_zero &= room.bytes[i] == 0;
    /* Everything from the end of what was written (at least byte 4) to the end of the room must
       keep its mark. */
    for (size_t i = written > sizeof(uint32_t) ? written : sizeof(uint32_t); i < sizeof room.bytes;
         ++i)
        rest_untouched &= room.bytes[i] == untouched;
    CHECK(fields_zero);
    CHECK(rest_untouched);
}

static void a_record_gets_only_the_fields_that_fit_its_size(void) {
    livecam_actor* actor = NULL;
    livecam_viewer* viewer = NULL;
    /* Fresh endpoints that never start, so every total they report is 0. */
    REQUIRE(CHECK_RESULT(livecam_actor_create(actor_id, &actor), LIVECAM_OK));
    REQUIRE(CHECK_RESULT(livecam_viewer_create(viewer_id, &viewer), LIVECAM_OK));
    /* Sizes below four, exactly four, field boundaries, a size that ends mid-field, the full
       record and a longer one. */
    const uint32_t viewer_sizes[] = {
        0,
        3,
        4,
        8,
        (uint32_t)offsetof(livecam_viewer_statistics, datagrams_dropped),
        (uint32_t)offsetof(livecam_viewer_statistics, frames_given_up) + 8, /* the first five */
        (uint32_t)offsetof(livecam_viewer_statistics, frames_given_up) + 5, /* mid-field */
        (uint32_t)sizeof(livecam_viewer_statistics),
        (uint32_t)sizeof(livecam_viewer_statistics) + 48, /* a newer host's longer record */
    };
    const uint32_t actor_sizes[] = {
        0,
        2,
        4,
        (uint32_t)offsetof(livecam_actor_statistics, frames_encoded),
        (uint32_t)offsetof(livecam_actor_statistics, send_failures) + 8, /* the first six */
        (uint32_t)sizeof(livecam_actor_statistics),
        (uint32_t)sizeof(livecam_actor_statistics) + 48,
    };
    for (size_t i = 0; i < sizeof viewer_sizes / sizeof viewer_sizes[0]; ++i)
        check_size(get_viewer, viewer, sizeof(livecam_viewer_statistics), viewer_sizes[i]);
    for (size_t i = 0; i < sizeof actor_sizes / sizeof actor_sizes[0]; ++i)
        check_size(get_actor, actor, sizeof(livecam_actor_statistics), actor_sizes[i]);
    /* The last refused size was the actor's 2, so the test expects the later successful calls to
       leave that message in place. */
    CHECK(strstr(livecam_last_error_message(), "size 2") != NULL);
    /* A null record pointer is refused whatever the endpoint. */
    CHECK_RESULT(livecam_viewer_get_statistics(viewer, NULL), LIVECAM_INVALID_ARGUMENT);
    CHECK_RESULT(livecam_actor_get_statistics(actor, NULL), LIVECAM_INVALID_ARGUMENT);
done:
    if (viewer != NULL) CHECK_RESULT(livecam_viewer_destroy(viewer), LIVECAM_OK);
    if (actor != NULL) CHECK_RESULT(livecam_actor_destroy(actor), LIVECAM_OK);
}

int main(int argc, char** argv) {
    static const test_case cases[] = {
        {"the_totals_move_while_a_stream_runs_through_the_relay",
         the_totals_move_while_a_stream_runs_through_the_relay},
        {"a_record_gets_only_the_fields_that_fit_its_size",
         a_record_gets_only_the_fields_that_fit_its_size},
    };
    /* Either case can be run alone by its name. */
    return run_test_cases(argc, argv, cases, (int)(sizeof cases / sizeof cases[0]));
}
