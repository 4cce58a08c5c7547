/* The C interface's failures: every one comes back as a result code with a message for the
   calling thread, never as a crash or an exception. */

#include <pthread.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>

#include "check.h"
#include "livecam/livecam.h"

static int message_mentions(const char* text) {
    return strstr(livecam_last_error_message(), text) != NULL;
}

/* Checks that `result` is the invalid-argument error of `function`. */
static void expect_null_refused(livecam_result result, const char* function) {
    /* Prints which function went wrong only when the code or the message is off; the message is
       still checked below when the code was already wrong. */
    if (!CHECK_RESULT(result, LIVECAM_INVALID_ARGUMENT) || !message_mentions(function))
        fprintf(stderr, "  from %s: \"%s\"\n", function, livecam_last_error_message());
    CHECK(message_mentions(function));
}

static void null_handles_are_invalid_arguments(void) {
    /* A mark that no refused call may overwrite: each call here with an out pointer must leave it
       at 7. */
    int started = 7;
    /* Here the null is the out pointer, not a handle. */
    expect_null_refused(livecam_actor_create(1, NULL), "livecam_actor_create");
    expect_null_refused(livecam_actor_destroy(NULL), "livecam_actor_destroy");
    expect_null_refused(livecam_actor_start_view(NULL, &started), "livecam_actor_start_view");
    expect_null_refused(livecam_actor_stop_view(NULL), "livecam_actor_stop_view");
    expect_null_refused(livecam_actor_start_send(NULL, &started), "livecam_actor_start_send");
    expect_null_refused(livecam_actor_stop_send(NULL), "livecam_actor_stop_send");
    expect_null_refused(livecam_actor_reset_device_index(NULL, 0, &started),
                        "livecam_actor_reset_device_index");
    expect_null_refused(livecam_actor_reset_view_position(NULL, 0, 0, 0, 10, 10),
                        "livecam_actor_reset_view_position");
    /* A null port is accepted on a real actor, so only the null handle can cause this refusal. */
    expect_null_refused(livecam_actor_reset_send_destination(NULL, "127.0.22.1", NULL),
                        "livecam_actor_reset_send_destination");
    expect_null_refused(livecam_actor_force_redraw(NULL), "livecam_actor_force_redraw");
    expect_null_refused(livecam_actor_reset_publish_key(NULL, "key"),
                        "livecam_actor_reset_publish_key");
    expect_null_refused(livecam_actor_reset_low_latency(NULL, 1),
                        "livecam_actor_reset_low_latency");
    /* The record is made valid by its size, so the only fault the call can see is the null handle. */
    livecam_actor_statistics actor_totals = {.size = sizeof(livecam_actor_statistics)};
    expect_null_refused(livecam_actor_get_statistics(NULL, &actor_totals),
                        "livecam_actor_get_statistics");
    CHECK(started == 7);

    expect_null_refused(livecam_viewer_create(1, NULL), "livecam_viewer_create");
    expect_null_refused(livecam_viewer_destroy(NULL), "livecam_viewer_destroy");
    expect_null_refused(livecam_viewer_reset_receive_destination(NULL, "127.0.22.1", NULL),
                        "livecam_viewer_reset_receive_destination");
    expect_null_refused(livecam_viewer_reset_view_position(NULL, 0, 0, 0, 10, 10),
                        "livecam_viewer_reset_view_position");
    expect_null_refused(livecam_viewer_start_view(NULL), "livecam_viewer_start_view");
    expect_null_refused(livecam_viewer_stop_view(NULL), "livecam_viewer_stop_view");
    expect_null_refused(livecam_viewer_reset_actor_id(NULL, 2), "livecam_viewer_reset_actor_id");
    expect_null_refused(livecam_viewer_force_redraw(NULL), "livecam_viewer_force_redraw");
    livecam_viewer_statistics viewer_totals = {.size = sizeof(livecam_viewer_statistics)};
    expect_null_refused(livecam_viewer_get_statistics(NULL, &viewer_totals),
                        "livecam_viewer_get_statistics");
}

static void hosts_that_do_not_resolve_are_system_errors(void) {
    livecam_actor* actor = NULL;
    livecam_viewer* viewer = NULL;
    /* If a create fails, REQUIRE jumps to done, where a handle still null is skipped. */
    REQUIRE(CHECK_RESULT(livecam_actor_create(11, &actor), LIVECAM_OK));
    REQUIRE(CHECK_RESULT(livecam_viewer_create(12, &viewer), LIVECAM_OK));

    /* A null host is refused before any lookup, with its own message. */
    CHECK_RESULT(livecam_actor_reset_send_destination(actor, NULL, "3001"),
                 LIVECAM_INVALID_ARGUMENT);
    CHECK(message_mentions("host is null"));
    /* The .invalid domain is reserved and never resolves, so the lookup itself fails, and the
       message names the host. */
    CHECK_RESULT(livecam_actor_reset_send_destination(actor, "no-such-host.invalid", "3001"),
                 LIVECAM_SYSTEM_ERROR);
    CHECK(message_mentions("no-such-host.invalid"));
    /* After a failure the same endpoint still takes a good destination, here with the port left
       null. */
    CHECK_RESULT(livecam_actor_reset_send_destination(actor, "127.0.22.2", NULL), LIVECAM_OK);

    CHECK_RESULT(livecam_viewer_reset_receive_destination(viewer, NULL, NULL),
                 LIVECAM_INVALID_ARGUMENT);
    CHECK(message_mentions("host is null"));
    /* An empty port string does not hide the failed lookup of the host. */
    CHECK_RESULT(livecam_viewer_reset_receive_destination(viewer, "no-such-host.invalid", ""),
                 LIVECAM_SYSTEM_ERROR);
    CHECK(message_mentions("no-such-host.invalid"));
    CHECK_RESULT(livecam_viewer_reset_receive_destination(viewer, "127.0.22.2", NULL), LIVECAM_OK);
done:
    /* Destroyed in the reverse order of creation. */
    if (viewer != NULL) CHECK_RESULT(livecam_viewer_destroy(viewer), LIVECAM_OK);
    if (actor != NULL) CHECK_RESULT(livecam_actor_destroy(actor), LIVECAM_OK);
}

static void a_second_actor_is_refused(void) {
    livecam_actor* first = NULL;
    /* Starts out non-null so that the check below proves the failed create wrote null. */
    livecam_actor* second = (livecam_actor*)&first; /* must come back null */
    REQUIRE(CHECK_RESULT(livecam_actor_create(21, &first), LIVECAM_OK));
    CHECK_RESULT(livecam_actor_create(22, &second), LIVECAM_RUNTIME_ERROR);
    CHECK(strcmp(livecam_last_error_message(), "Only one instance enable!") == 0);
    CHECK(second == NULL);
    /* The first actor is untouched; once it is gone a new one can be made. */
    CHECK_RESULT(livecam_actor_reset_send_destination(first, "127.0.22.3", NULL), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_destroy(first), LIVECAM_OK);
    first = NULL;
    /* The refusal lasts only while an actor exists. */
    CHECK_RESULT(livecam_actor_create(23, &first), LIVECAM_OK);
done:
    if (first != NULL) CHECK_RESULT(livecam_actor_destroy(first), LIVECAM_OK);
}

static void a_device_index_past_the_list_does_not_start(void) {
    unsigned int missing = 0;
    while (get_device_name_by_index(missing) != NULL) ++missing;
    livecam_actor* actor = NULL;
    /* Starts at -1 so each check below sees what the call wrote. */
    int started = -1;
    REQUIRE(CHECK_RESULT(livecam_actor_create(31, &actor), LIVECAM_OK));

    /* Idle: the index is only stored. */
    CHECK_RESULT(livecam_actor_reset_device_index(actor, (int)missing, &started), LIVECAM_OK);
    /* While idle, the call reports 1 even though the index names no device. */
    CHECK(started == 1);
    CHECK_RESULT(livecam_actor_start_view(actor, &started), LIVECAM_OK);
    /* Starting the view with that index still returns OK but reports that nothing started. */
    CHECK(started == 0);
    /* The failed start leaves capture counted as running, as the C++ actor does. */
    CHECK_RESULT(livecam_actor_start_send(actor, &started), LIVECAM_OK);
    CHECK(started == 1);
    /* A restart with a negative index fails alike; `started` may be left out. */
    CHECK_RESULT(livecam_actor_reset_device_index(actor, -1, &started), LIVECAM_OK);
    CHECK(started == 0);
    /* With a null `started` the call still returns OK. */
    CHECK_RESULT(livecam_actor_reset_device_index(actor, -1, NULL), LIVECAM_OK);
    /* Stopping after failed starts still succeeds. */
    CHECK_RESULT(livecam_actor_stop_view(actor), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_stop_send(actor), LIVECAM_OK);
done:
    if (actor != NULL) CHECK_RESULT(livecam_actor_destroy(actor), LIVECAM_OK);
}

/* A key is set, replaced and cleared (null or empty) on a real actor. What the key does is
   tested with the C++ actor. */
static void publish_keys_are_set_and_cleared(void) {
    livecam_actor* actor = NULL;
    /* The key calls run on a real actor, so any refusal here is about the key itself. */
    REQUIRE(CHECK_RESULT(livecam_actor_create(51, &actor), LIVECAM_OK));
    CHECK_RESULT(livecam_actor_reset_publish_key(actor, "first key"), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_reset_publish_key(actor, "second key"), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_reset_publish_key(actor, NULL), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_reset_publish_key(actor, "third key"), LIVECAM_OK);
    CHECK_RESULT(livecam_actor_reset_publish_key(actor, ""), LIVECAM_OK);
done:
    if (actor != NULL) CHECK_RESULT(livecam_actor_destroy(actor), LIVECAM_OK);
}

/* Fails one call on a thread of its own and keeps what that thread saw. */
struct other_thread {
    /* Whether the thread's message was empty before its own call, although the main thread had set
       one. */
    int message_empty_at_start;
    /* Whether, after its own failed call, the thread's message named that call. */
    int message_is_its_own;
};

/* Its failure changes only its own message; the main thread checks that its message still names
   livecam_actor_stop_view. */
static void* fail_on_other_thread(void* argument) {
    struct other_thread* seen = argument;
    seen->message_empty_at_start = livecam_last_error_message()[0] == '\0';
    livecam_viewer_stop_view(NULL);
    seen->message_is_its_own = message_mentions("livecam_viewer_stop_view");
    return NULL;
}

static void each_thread_keeps_its_own_message(void) {
    /* Sets an error on the main thread first, so an empty message on the other thread shows that
       messages are not shared. */
    livecam_actor_stop_view(NULL);
    struct other_thread seen = {0, 0};
    pthread_t thread;
    /* If the thread cannot be made, nothing was joined, so the case ends. */
    REQUIRE(CHECK(pthread_create(&thread, NULL, fail_on_other_thread, &seen) == 0));
    CHECK(pthread_join(thread, NULL) == 0);
    CHECK(seen.message_empty_at_start);
    CHECK(seen.message_is_its_own);
    /* The other thread's failure left this thread's message as it was. */
    CHECK(message_mentions("livecam_actor_stop_view"));
/* A label must be followed by a statement, so an empty statement ends the function. */
done:;
}

int main(int argc, char** argv) {
    static const test_case cases[] = {
        {"null_handles_are_invalid_arguments", null_handles_are_invalid_arguments},
        {"hosts_that_do_not_resolve_are_system_errors",
         hosts_that_do_not_resolve_are_system_errors},
        {"a_second_actor_is_refused", a_second_actor_is_refused},
        {"a_device_index_past_the_list_does_not_start",
         a_device_index_past_the_list_does_not_start},
        {"publish_keys_are_set_and_cleared", publish_keys_are_set_and_cleared},
        {"each_thread_keeps_its_own_message", each_thread_keeps_its_own_message},
    };
    /* With a case name in argv[1] only that case runs; without one all six run. */
    return run_test_cases(argc, argv, cases, (int)(sizeof cases / sizeof cases[0]));
}
