// Scheduler internals for tests and benchmarks: counters, the worker count
// before start, queue inspection and a switch that keeps workers idle.
#pragma once

#include <atomic>
#include <cstdint>

#include "scheduler/scheduler.h"
#include "scheduler/spin_lock.h"

constexpr int32_t kWorkerQueueCapacity = 1024;
constexpr int32_t kGlobalQueueCapacity = 1048576;
constexpr int32_t kMaxWorkers = 256;
constexpr int32_t kCoroutinePoolMax = 4096;

// A ring of Coroutine pointers; empty when head == tail, full when
// (tail + 1) % capacity == head. head and tail change only under the lock;
// they are atomics so that an idle worker may peek without it.
struct RunQueue {
    Coroutine** items;
    std::atomic<int32_t> head;
    std::atomic<int32_t> tail;
    int32_t capacity;
    SpinLock lock;
};

// A queue with capacity slots (holding at most capacity - 1), or null when
// memory runs out. Frees only the storage; the caller empties it first.
RunQueue* run_queue_create(int32_t capacity);
void run_queue_free(RunQueue* q);
int32_t run_queue_size(RunQueue* q);

// Coroutines queued or running, and the spawned counter (last id given).
int64_t scheduler_active();
int64_t scheduler_spawned();
// The rotation counter: the next spawn goes to worker queue
// (rotation + 1) % workers.
uint64_t scheduler_rotation();
// Worker count of the running scheduler; 0 when it is not started.
int32_t scheduler_worker_count();
// Worker count for the next scheduler_start; 0 = one per processor.
void scheduler_set_worker_count(int32_t workers);
// Queued Coroutines in worker queue index, or in the global queue for -1.
int32_t scheduler_queue_size(int32_t index);
// While held, workers take nothing from the queues (they sleep); releasing
// the hold wakes them.
void scheduler_hold_workers(bool hold);
// Workers asleep (or about to be) that no spawn has woken yet.
int32_t scheduler_sleeping_workers();
// The kernel thread ids of the running scheduler's workers (0 for one that
// has not started yet), up to max of them. Returns how many were written.
int32_t scheduler_worker_thread_ids(int64_t* ids, int32_t max);
// Records waiting in the Coroutine pool.
int32_t scheduler_pool_size();
