/* Runs one of the library's text operations over many texts, split over
   threads when there are enough of them to pay for it. Plain C with no
   Python in it: the caller has gathered the texts and released the
   interpreter's lock. */
#ifndef KORIN_PYTHON_TEXT_JOBS_H
#define KORIN_PYTHON_TEXT_JOBS_H

#include <stddef.h>
#include <stdint.h>

/* The fewest texts a thread is started for: below it a share is not worth
   a thread's start (tens of microseconds against some 100 ns a text). */
#define KORIN_TEXTS_PER_THREAD 8192

/* One text: `input` is NUL-terminated; `output` has room for the result
   (KORIN_CIPHER_TEXT_SIZE or KORIN_PLAIN_TEXT_SIZE of the input). `code`
   receives the result code. A job whose `input` is NULL is skipped. */
struct korin_text_job {
    const char *input;
    char *output;
    int32_t code;
};

/* encrypt or decrypt of korin_encrypt.h. */
typedef int32_t (*korin_text_operation)(const char *input, char *output, const char *key,
                                        int32_t *result);

/* The threads korin_run_text_jobs uses for `count` jobs. */
size_t korin_text_job_threads(size_t count);

/* Runs `operation` under `key` over every job; a share whose thread cannot
   be started runs on the calling thread. */
void korin_run_text_jobs(korin_text_operation operation, const char *key,
                         struct korin_text_job *jobs, size_t count);

#endif
