// Scheduler internals for tests and benchmarks (scheduler_internal.h).

#include "scheduler/test_hooks.h"
#include "scheduler/scheduler_state.h"

using namespace tarv::sched;

// ---------------------------------------------------------------------------
// Internals for tests and benchmarks
// ---------------------------------------------------------------------------

int64_t scheduler_active() {
    Scheduler* s = current_scheduler();
    // Without a scheduler the count is 0, so the waiting loops of scheduler_shutdown and
    // scheduler_finish end at once.
    return s ? active_count(s) : 0;
}

// scheduler_start and scheduler_stop set this counter back to 0 but leave the rotation counter
// running.
int64_t scheduler_spawned() { return g_spawned.load(std::memory_order_relaxed); }

uint64_t scheduler_rotation() { return g_rotation.load(std::memory_order_relaxed); }

int32_t scheduler_worker_count() {
    Scheduler* s = current_scheduler();
    return s ? s->workers : 0;
}

int32_t scheduler_queue_size(int32_t index) {
    Scheduler* s = current_scheduler();
    if (!s) return 0;
    // Any negative index means the global queue; with 4 workers, 3 is the last worker queue and 4
    // gives 0.
    if (index < 0) return run_queue_size(s->global);
    return index < s->workers ? run_queue_size(s->queues[index]) : 0;
}

void scheduler_hold_workers(bool hold) {
    // Stored before the wake-up: a worker that woke and still read the old hold would go back to
    // sleep with work queued.
    g_hold_workers.store(hold, std::memory_order_release);
    // Held workers sleep; they look at the hold again once woken.
    if (!hold)
        if (Scheduler* s = current_scheduler()) wake_all(s);
}

int32_t scheduler_sleeping_workers() {
    Scheduler* s = current_scheduler();
    return s ? s->idle.load(std::memory_order_acquire) : 0;
}

int32_t scheduler_worker_thread_ids(int64_t* ids, int32_t max) {
    Scheduler* s = current_scheduler();
    if (!s) return 0;
    const int32_t n = s->workers < max ? s->workers : max;
    for (int32_t i = 0; i < n; ++i) ids[i] = s->thread_ids[i].load(std::memory_order_acquire);
    return n;
}

int32_t scheduler_pool_size() {
    // The count is a plain integer, so it is read under the pool's lock.
    g_pool_lock.lock();
    const int32_t n = g_pool_count;
    g_pool_lock.unlock();
    return n;
}
