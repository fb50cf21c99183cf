// What the scheduler's files share: the one started scheduler (workers,
// queues, semaphore), its counters and the Coroutine record pool. Internal
// to scheduler/.
#pragma once

#include <atomic>
#include <cstdint>

#include "scheduler/platform.h"
#include "scheduler/scheduler_internal.h"

namespace tarv::sched {

// One started scheduler: workers, queues, semaphore. A new one is made by
// each scheduler_start after a stop.
struct Scheduler;

struct WorkerStart {
    Scheduler* scheduler;
    int32_t index;
};

// Fields written by different threads live on cache lines of their own.
struct alignas(64) FinishedCount {
    std::atomic<int64_t> value{0};
};

struct Scheduler {
    // Read-mostly.
    int32_t workers = 0;
    RunQueue** queues = nullptr;  // one per worker
    RunQueue* global = nullptr;
    os::Thread** threads = nullptr;  // null for a worker that did not start
    WorkerStart* starts = nullptr;
    std::atomic<int64_t>* thread_ids = nullptr;  // kernel ids, for tests
    std::atomic<bool> running{false};
    // The active count is `added` minus the `finished` counts of all
    // workers: spawners and workers each write a cache line of their own
    // instead of sharing one counter.
    alignas(64) std::atomic<int64_t> added{0};
    FinishedCount* finished = nullptr;  // one per worker
    // Workers asleep on `wake` (or about to be) that no waker has claimed
    // yet. A waker claims one by taking one off this count and then posts
    // once, so the semaphore never holds more posts than there are sleepers
    // and several spawners wake several sleepers.
    alignas(64) std::atomic<int32_t> idle{0};
    os::Semaphore* wake = nullptr;
    Scheduler* abandoned_next = nullptr;
};

// Read by everybody, written at start and stop only.
extern std::atomic<Scheduler*> g_scheduler;  // the started flag
extern std::atomic<int32_t> g_worker_count_request;
extern std::atomic<bool> g_hold_workers;
// Written by spawners.
extern std::atomic<int64_t> g_spawned;
extern std::atomic<uint64_t> g_rotation;

// The Coroutine record pool.
extern SpinLock g_pool_lock;
extern int32_t g_pool_count;
extern Coroutine* g_pool[kCoroutinePoolMax];
Coroutine* pool_take();
bool pool_put(Coroutine* c);

// Scheduler messages go straight to standard error: formatting on the
// stack and one write, with no stdio lock (a contained crash may have left
// one held).
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));

Scheduler* current_scheduler();
// The scheduler a Coroutine's count belongs to: the worker's own one, or the
// current one on any other thread.
Scheduler* counting_scheduler();
// Coroutines queued or running.
int64_t active_count(const Scheduler* s);
// A Coroutine has finished or was dropped.
void active_decrement();
// Wakes every sleeping worker.
void wake_all(Scheduler* s);

inline bool queue_maybe_nonempty(const RunQueue* q) {
    return q->head.load(std::memory_order_relaxed) != q->tail.load(std::memory_order_relaxed);
}

// Starts a Coroutine's fiber (the entry every record's fiber begins at).
void coroutine_fiber_start(void* arg);

}  // namespace tarv::sched
