/* Runs one of the library's text operations over many texts on threads of
   its own, so that the caller can go on meanwhile (making the results of
   the texts done before). Plain C with no Python in it. */
#ifndef KORIN_PYTHON_TEXT_JOBS_H
#define KORIN_PYTHON_TEXT_JOBS_H

#include <stddef.h>
#include <stdint.h>

/* The fewest texts a thread is given at a time: below it a share is not
   worth handing over (some 100 ns a text against a thread's wake-up). */
#define KORIN_TEXTS_PER_THREAD 8192

/* One text for an operation: `input` with its `length` and `output` with
room for the result. The operation sets `code` and, where it reports one,
`output_length`. A job whose `input` is NULL is skipped. */
struct korin_text_job {
    const char *input;
    size_t length;
    char *output;
    size_t output_length;
    int32_t code;
};

/* One text's work under a key of `key_length` bytes (no NUL among them,
   and a NUL after them). */
typedef void (*korin_text_operation)(struct korin_text_job *job, const char *key,
                                     size_t key_length);

/* The threads a pool is worth for `count` jobs: 0 for too few, else one for
   each KORIN_TEXTS_PER_THREAD, at most the processors this process may use
   (and 16). */
size_t korin_text_job_threads(size_t count);

struct korin_text_pool;

/* A pool of `threads` threads that run `operation` under `key`; NULL when
   none could be started (or memory is short), and the caller runs the jobs
   itself with korin_run_text_jobs. */
struct korin_text_pool *korin_start_text_pool(size_t threads, korin_text_operation operation,
                                              const char *key, size_t key_length);

/* Hands `count` jobs to the pool's threads, shared out evenly, and returns
   at once; they must stay as they are until korin_wait_text_pool returns.
   One hand-over at a time. */
void korin_submit_text_jobs(struct korin_text_pool *pool, struct korin_text_job *jobs,
                            size_t count);

/* Waits until the jobs handed over are done. */
void korin_wait_text_pool(struct korin_text_pool *pool);

/* Ends the threads (after a wait) and frees the pool; NULL does nothing. */
void korin_stop_text_pool(struct korin_text_pool *pool);

/* Runs the jobs on the calling thread. */
void korin_run_text_jobs(korin_text_operation operation, const char *key, size_t key_length,
                         struct korin_text_job *jobs, size_t count);

#endif
