// The scheduler's own pieces, shared by its files: the Coroutine record and
// its pool, the run queues, the workers. Internal to scheduler/ (tests reach
// them through scheduler/test_hooks.h).
#pragma once

#include <atomic>
#include <cstdint>

#include "scheduler/fiber.h"
#include "scheduler/scheduler.h"
#include "scheduler/spin_lock.h"

enum CoroutineState : int32_t {
    CORO_READY = 0,
    CORO_RUNNING = 1,
    CORO_FINISHED = 3,
};

struct Coroutine {
    int32_t id;     // 1, 2, 3, ... in spawn order
    int32_t state;  // CoroutineState
    Thunk code;
    Value** args;  // inline_args when argc <= 4
    int32_t argc;
    Value* inline_args[4];
    Value** captures;
    int32_t capture_count;
    // The Coroutine's own fiber (fiber_storage). Its stack is attached when
    // the Coroutine first runs, so queued Coroutines hold no stack.
    Fiber* fiber;
    Fiber* return_fiber;  // the worker fiber to switch back to
    Fiber fiber_storage;
};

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
bool run_queue_push(RunQueue* q, Coroutine* c);
Coroutine* run_queue_pop(RunQueue* q);

// A record from the pool (or a new one) holding its own references.
Coroutine* coroutine_new(Thunk code, Value** args, int32_t argc, Value** captures, int32_t capture_count);
void coro_destroy(Coroutine* c);
void coroutine_resume(Coroutine* c);
void coroutine_entry(Coroutine* c);
int scheduler_worker(int32_t index);
// Coroutines queued or running.
int64_t scheduler_active();
