// For tests and benchmarks only: counters, queue inspection and a switch
// that keeps workers idle. The tests of the queues and the record pool
// also reach the scheduler's internals through here.
#pragma once

#include <cstdint>

#include "scheduler/scheduler_internal.h"

// The spawned counter (last id given).
int64_t scheduler_spawned();
// The rotation counter: the next spawn goes to worker queue
// (rotation + 1) % workers.
uint64_t scheduler_rotation();
// Worker count of the running scheduler; 0 when it is not started.
int32_t scheduler_worker_count();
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
