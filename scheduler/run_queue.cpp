// Run queues: rings of Coroutine pointers, each under its own lock.

#include <cstdlib>
#include <new>

#include "scheduler/crash_guard.h"
#include "scheduler/scheduler_internal.h"
#include "scheduler/scheduler_state.h"

using tarv::sched::queue_maybe_nonempty;

// ---------------------------------------------------------------------------
// Run queues
// ---------------------------------------------------------------------------

RunQueue* run_queue_create(int32_t capacity) {
    SchedulerBusy busy;
    // One slot stays empty to tell a full ring from an empty one, so a capacity of 1 could hold
    // nothing.
    if (capacity < 2) return nullptr;
    auto* items = static_cast<Coroutine**>(std::calloc(static_cast<size_t>(capacity), sizeof(Coroutine*)));
    void* memory = std::malloc(sizeof(RunQueue));
    if (!items || !memory) {
        std::free(items);
        std::free(memory);
        return nullptr;
    }
    return new (memory) RunQueue{items, {0}, {0}, capacity, {}};
}

// Coroutines still queued are not destroyed here; scheduler_stop drains each queue before freeing
// it.
void run_queue_free(RunQueue* q) {
    SchedulerBusy busy;
    if (!q) return;
    std::free(q->items);
    q->~RunQueue();
    std::free(q);
}

int32_t run_queue_size(RunQueue* q) {
    if (!q) return 0;
    q->lock.lock();
    // Adding capacity keeps the difference from going negative once tail has wrapped: capacity 8,
    // head 6, tail 1 gives (1 - 6 + 8) % 8 = 3.
    const int32_t n =
        (q->tail.load(std::memory_order_relaxed) - q->head.load(std::memory_order_relaxed) + q->capacity) % q->capacity;
    q->lock.unlock();
    return n;
}

// On false the caller keeps c: the scheduler then tries the global queue and destroys c if that
// fails too.
bool run_queue_push(RunQueue* q, Coroutine* c) {
    if (!q) return false;
    SchedulerBusy busy;
    q->lock.lock();
    const int32_t tail = q->tail.load(std::memory_order_relaxed);
    const int32_t next = (tail + 1) % q->capacity;
    // With capacity 4, head 0 and tail 3, next is 0, so the push is refused with three queued.
    const bool ok = next != q->head.load(std::memory_order_relaxed);
    if (ok) {
        q->items[tail] = c;
        q->tail.store(next, std::memory_order_relaxed);
    }
    q->lock.unlock();
    return ok;
}

Coroutine* run_queue_pop(RunQueue* q) {
    if (!q) return nullptr;
    // An empty queue is common for an idle worker; skip the lock then.
    if (!queue_maybe_nonempty(q)) return nullptr;
    SchedulerBusy busy;
    q->lock.lock();
    Coroutine* c = nullptr;
    const int32_t head = q->head.load(std::memory_order_relaxed);
    // Checked again under the lock, as another worker may have emptied the queue since the
    // unlocked look.
    if (head != q->tail.load(std::memory_order_relaxed)) {
        c = q->items[head];
        q->head.store((head + 1) % q->capacity, std::memory_order_relaxed);
    }
    q->lock.unlock();
    return c;
}
