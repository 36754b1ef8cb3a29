#define _GNU_SOURCE
#include "text_jobs.h"

#include <pthread.h>
#include <sched.h>

#define MOST_THREADS 16

struct share {
    korin_text_operation operation;
    const char *key;
    struct korin_text_job *jobs;
    size_t count;
};

static void run_share(const struct share *share) {
    for (size_t i = 0; i < share->count; ++i) {
        struct korin_text_job *job = &share->jobs[i];
        if (job->input != NULL) share->operation(job->input, job->output, share->key, &job->code);
    }
}

static void *run_share_thread(void *share) {
    run_share(share);
    return NULL;
}

/* The processors this thread may run on (taskset and cgroups narrow them). */
static size_t usable_processors(void) {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
    int count = CPU_COUNT(&set);
    return count > 0 ? (size_t)count : 1;
}

size_t korin_text_job_threads(size_t count) {
    size_t threads = count / KORIN_TEXTS_PER_THREAD;
    if (threads <= 1) return 1;
    size_t processors = usable_processors();
    if (threads > processors) threads = processors;
    return threads > MOST_THREADS ? MOST_THREADS : threads;
}

void korin_run_text_jobs(korin_text_operation operation, const char *key,
                         struct korin_text_job *jobs, size_t count) {
    size_t threads = korin_text_job_threads(count);
    if (threads <= 1) {
        struct share whole = {operation, key, jobs, count};
        run_share(&whole);
        return;
    }
    struct share shares[MOST_THREADS];
    pthread_t started[MOST_THREADS];
    size_t begin = 0;
    for (size_t t = 0; t < threads; ++t) {
        size_t end = count * (t + 1) / threads;
        shares[t] = (struct share){operation, key, jobs + begin, end - begin};
        begin = end;
    }
    /* This thread takes the first share; the others run beside it. */
    size_t running = 0;
    for (size_t t = 1; t < threads; ++t) {
        if (pthread_create(&started[t], NULL, run_share_thread, &shares[t]) != 0) break;
        ++running;
    }
    run_share(&shares[0]);
    for (size_t t = 1; t <= running; ++t) pthread_join(started[t], NULL);
    /* Shares whose thread did not start run here. */
    for (size_t t = running + 1; t < threads; ++t) run_share(&shares[t]);
}
