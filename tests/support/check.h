/* Checks for the test programs written in C: a failed CHECK prints the
   condition and its place and is counted, and the program goes on, so one
   run shows every fault. main ends with `return check_exit_status();`. */
#ifndef KORIN_TEST_CHECK_H
#define KORIN_TEST_CHECK_H

#include <stdio.h>

static int check_failures = 0;

#define CHECK(condition)                                                            \
    do {                                                                            \
        if (!(condition)) {                                                         \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++check_failures;                                                       \
        }                                                                           \
    } while (0)

/* 0 when every check passed, else 1. */
static inline int check_exit_status(void) {
    if (check_failures == 0) printf("all checks passed\n");
    return check_failures == 0 ? 0 : 1;
}

#endif
