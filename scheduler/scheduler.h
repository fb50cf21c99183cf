// Coroutines on fibers: the background runs of the language's `tarv`
// statement, spread over one worker thread per processor with bounded run
// queues, work stealing, a recycled record pool and crash containment.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"
#include "scheduler/fiber.h"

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

struct RunQueue;

// The `tarv` statement: run fn(args...) in the background. The Coroutine
// holds its own references to fn's captures and to the arguments.
void coroutine_spawn(Value* fn, Value** args, int32_t argc);
Coroutine* coroutine_new(Thunk code, Value** args, int32_t argc, Value** captures, int32_t capture_count);
void coro_destroy(Coroutine* c);
void coroutine_resume(Coroutine* c);
void coroutine_entry(Coroutine* c);
bool run_queue_push(RunQueue* q, Coroutine* c);
Coroutine* run_queue_pop(RunQueue* q);
void scheduler_start();
int scheduler_worker(int32_t index);
void scheduler_stop();
// Waits for every queued or running Coroutine, then stops the workers.
void runtime_shutdown();
