/*
 * Counts failed checks across the whole program and runs a table of cases, marking each one OK or
 * FAIL by whether that count grew while it ran. The exit status is 1 when any check failed or when
 * no case matched argv[1].
 */
#include "check.h"

#include <stdio.h>
#include <string.h>

static int failures;
static const char* running_case;

/* Returns `holds` so that CHECK can sit inside REQUIRE or an if. */
int check_that(int holds, const char* text, const char* file, int line) {
    if (!holds) {
        ++failures;
        fprintf(stderr, "%s:%d: check failed: %s\n", file, line, text);
    }
    return holds;
}

int check_result(livecam_result result, livecam_result expected, const char* text, const char* file,
                 int line) {
    if (result == expected) return 1;
    ++failures;
    fprintf(stderr, "%s:%d: %s returned %s, expected %s (last error: \"%s\")\n", file, line, text,
            livecam_result_name(result), livecam_result_name(expected),
            livecam_last_error_message());
    return 0;
}

const char* running_case_name(void) {
    return running_case;
}

int run_test_cases(int argc, char** argv, const test_case* cases, int count) {
    int ran = 0;
    for (int i = 0; i < count; ++i) {
        if (argc > 1 && strcmp(argv[1], cases[i].name) != 0) continue;
        printf("[ RUN  ] %s\n", cases[i].name);
        /* Flushed so the RUN line comes out before anything the case writes to stderr. */
        fflush(stdout);
        const int failures_before = failures;
        running_case = cases[i].name;
        cases[i].run();
        running_case = NULL;
        printf("[ %s ] %s\n", failures == failures_before ? " OK " : "FAIL", cases[i].name);
        fflush(stdout);
        ++ran;
    }
    if (ran == 0) {
        fprintf(stderr, "no test case named %s\n", argc > 1 ? argv[1] : "(any)");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
