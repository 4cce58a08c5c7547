#ifndef LIVECAM_TESTS_C_INTERFACE_CHECK_H
#define LIVECAM_TESTS_C_INTERFACE_CHECK_H

/* A small test harness for the C tests. A test program holds a table of cases; run with a
   case's name it runs that case (ctest runs each case as its own test), run without one it
   runs them all. A failed check prints where and what, and fails the run. */

#include "livecam/livecam.h"

/* Checks that `condition` holds; evaluates to it. */
#define CHECK(condition) check_that((condition) != 0, #condition, __FILE__, __LINE__)
/* Checks that `call` returns `expected`; evaluates to whether it did. */
#define CHECK_RESULT(call, expected) check_result((call), (expected), #call, __FILE__, __LINE__)
/* Ends the case at its `done:` label (where it releases what it made) when a check fails. */
#define REQUIRE(condition)           \
    do {                             \
        if (!(condition)) goto done; \
    } while (0)

typedef struct test_case {
    const char* name;
    void (*run)(void);
} test_case;

int check_that(int holds, const char* text, const char* file, int line);
int check_result(livecam_result result, livecam_result expected, const char* text, const char* file,
                 int line);

/* Runs the case named by argv[1], or every case; returns the exit status of the program. */
int run_test_cases(int argc, char** argv, const test_case* cases, int count);
/* The name of the case running now; null outside one. */
const char* running_case_name(void);

#endif
