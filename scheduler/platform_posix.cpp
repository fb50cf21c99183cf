// The scheduler's needs on Linux: pthreads, a POSIX semaphore, sysconf and
// write(2).
#include "scheduler/platform.h"

#include <pthread.h>
#include <semaphore.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <new>

namespace tarv::sched::os {

struct Semaphore {
    sem_t sem;
};

Semaphore* semaphore_create() {
    auto* s = new (std::nothrow) Semaphore;
    if (s && sem_init(&s->sem, 0, 0) != 0) {
        delete s;
        return nullptr;
    }
    return s;
}

void semaphore_post(Semaphore* s) { sem_post(&s->sem); }

void semaphore_wait(Semaphore* s) {
    while (sem_wait(&s->sem) != 0 && errno == EINTR) {
    }
}

void semaphore_destroy(Semaphore* s) {
    sem_destroy(&s->sem);
    delete s;
}

struct Thread {
    pthread_t id;
};

namespace {

// What the new thread runs. It is the thread's own: read and freed before
// the body starts, so nothing of ours is left to a thread that outlives a
// join.
struct ThreadStart {
    void (*body)(void*);
    void* arg;
};

void* thread_main(void* p) {
    const ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    start.body(start.arg);
    return nullptr;
}

}  // namespace

Thread* thread_start(void (*body)(void*), void* arg) {
    auto* t = new (std::nothrow) Thread{};
    auto* start = new (std::nothrow) ThreadStart{body, arg};
    if (!t || !start || pthread_create(&t->id, nullptr, thread_main, start) != 0) {
        delete t;
        delete start;
        return nullptr;
    }
    return t;
}

bool thread_join_until(Thread* t, std::chrono::steady_clock::time_point deadline) {
    // pthread_timedjoin_np takes a wall-clock time.
    const auto left = deadline - std::chrono::steady_clock::now();
    timespec until;
    clock_gettime(CLOCK_REALTIME, &until);
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    if (ns > 0) {
        until.tv_sec += static_cast<time_t>(ns / 1000000000);
        until.tv_nsec += static_cast<long>(ns % 1000000000);
        if (until.tv_nsec >= 1000000000) {
            until.tv_nsec -= 1000000000;
            ++until.tv_sec;
        }
    }
    const bool ended = pthread_timedjoin_np(t->id, nullptr, &until) == 0;
    // A thread that still runs goes on alone.
    if (!ended) pthread_detach(t->id);
    delete t;
    return ended;
}

int64_t current_thread_id() { return gettid(); }

int32_t processor_count() {
    const long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n < 1 ? 1 : static_cast<int32_t>(n > 0x7FFFFFFF ? 0x7FFFFFFF : n);
}

void write_error(const char* p, size_t len) {
    while (len > 0) {
        const ssize_t w = write(2, p, len);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        len -= static_cast<size_t>(w);
    }
}

}  // namespace tarv::sched::os
