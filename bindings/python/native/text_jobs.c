#define _GNU_SOURCE
#include "text_jobs.h"

#include <pthread.h>
#include <sched.h>
#include <stdlib.h>

#define MOST_THREADS 16

struct korin_text_pool {
    korin_text_operation operation;
    const char *key;
    size_t key_length;
    pthread_mutex_t lock;
    pthread_cond_t handed_over; /* a new hand-over, or the end */
    pthread_cond_t finished;    /* the last share of a hand-over is done */
    struct korin_text_job *jobs;
    size_t count;
    unsigned long hand_over; /* counts the hand-overs */
    size_t busy;             /* threads still on the current one */
    int ending;
    size_t threads;
    pthread_t thread[MOST_THREADS];
};

void korin_run_text_jobs(korin_text_operation operation, const char *key, size_t key_length,
                         struct korin_text_job *jobs, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (jobs[i].input != NULL) operation(&jobs[i], key, key_length);
    }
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
    if (threads == 0) return 0;
    size_t processors = usable_processors();
    if (threads > processors) threads = processors;
    return threads > MOST_THREADS ? MOST_THREADS : threads;
}

/* A thread's place among the pool's threads picks its share of every
   hand-over. */
struct thread_start {
    struct korin_text_pool *pool;
    size_t index;
};

static void *pool_thread(void *start) {
    struct korin_text_pool *pool = ((struct thread_start *)start)->pool;
    size_t index = ((struct thread_start *)start)->index;
    free(start);
    unsigned long seen = 0;
    pthread_mutex_lock(&pool->lock);
    for (;;) {
        while (!pool->ending && pool->hand_over == seen)
            pthread_cond_wait(&pool->handed_over, &pool->lock);
        if (pool->ending) break;
        seen = pool->hand_over;
        size_t begin = pool->count * index / pool->threads;
        size_t end = pool->count * (index + 1) / pool->threads;
        struct korin_text_job *jobs = pool->jobs;
        pthread_mutex_unlock(&pool->lock);
        korin_run_text_jobs(pool->operation, pool->key, pool->key_length, jobs + begin,
                            end - begin);
        pthread_mutex_lock(&pool->lock);
        if (--pool->busy == 0) pthread_cond_signal(&pool->finished);
    }
    pthread_mutex_unlock(&pool->lock);
    return NULL;
}

struct korin_text_pool *korin_start_text_pool(size_t threads, korin_text_operation operation,
                                              const char *key, size_t key_length) {
    if (threads == 0) return NULL;
    if (threads > MOST_THREADS) threads = MOST_THREADS;
    struct korin_text_pool *pool = calloc(1, sizeof *pool);
    if (pool == NULL) return NULL;
    pool->operation = operation;
    pool->key = key;
    pool->key_length = key_length;
    pthread_mutex_init(&pool->lock, NULL);
    pthread_cond_init(&pool->handed_over, NULL);
    pthread_cond_init(&pool->finished, NULL);
    /* The count of threads is fixed before any starts: each one's share
       depends on it. A thread that cannot start makes the pool smaller. */
    pool->threads = threads;
    size_t started = 0;
    pthread_mutex_lock(&pool->lock);
    for (size_t i = 0; i < threads; ++i) {
        struct thread_start *start = malloc(sizeof *start);
        if (start == NULL) break;
        *start = (struct thread_start){pool, i};
        if (pthread_create(&pool->thread[i], NULL, pool_thread, start) != 0) {
            free(start);
            break;
        }
        ++started;
    }
    pool->threads = started;
    pthread_mutex_unlock(&pool->lock);
    if (started == 0) {
        korin_stop_text_pool(pool);
        return NULL;
    }
    return pool;
}

void korin_submit_text_jobs(struct korin_text_pool *pool, struct korin_text_job *jobs,
                            size_t count) {
    pthread_mutex_lock(&pool->lock);
    pool->jobs = jobs;
    pool->count = count;
    pool->busy = pool->threads;
    ++pool->hand_over;
    pthread_cond_broadcast(&pool->handed_over);
    pthread_mutex_unlock(&pool->lock);
}

void korin_wait_text_pool(struct korin_text_pool *pool) {
    pthread_mutex_lock(&pool->lock);
    while (pool->busy != 0) pthread_cond_wait(&pool->finished, &pool->lock);
    pthread_mutex_unlock(&pool->lock);
}

void korin_stop_text_pool(struct korin_text_pool *pool) {
    if (pool == NULL) return;
    korin_wait_text_pool(pool);
    pthread_mutex_lock(&pool->lock);
    pool->ending = 1;
    pthread_cond_broadcast(&pool->handed_over);
    pthread_mutex_unlock(&pool->lock);
    for (size_t i = 0; i < pool->threads; ++i) pthread_join(pool->thread[i], NULL);
    pthread_cond_destroy(&pool->finished);
    pthread_cond_destroy(&pool->handed_over);
    pthread_mutex_destroy(&pool->lock);
    free(pool);
}
