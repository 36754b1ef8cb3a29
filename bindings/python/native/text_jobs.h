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

/* The threads a pool is worth for `count` jobs: 0 for too few, else one for
   each KORIN_TEXTS_PER_THREAD, at most the processors this process may use
   (and 16). */
size_t korin_text_job_threads(size_t count);

struct korin_text_pool;

/* A pool of `threads` threads that run `operation` under `key`; NULL when
   none could be started (or memory is short), and the caller runs the jobs
   itself with korin_run_text_jobs. */
struct korin_text_pool *korin_start_text_pool(size_t threads, korin_text_operation operation,
                                              const char *key);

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
void korin_run_text_jobs(korin_text_operation operation, const char *key,
                         struct korin_text_job *jobs, size_t count);

#endif
