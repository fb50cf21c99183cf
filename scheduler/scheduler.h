// Coroutines on fibers: the background runs of the language's `tarv`
// statement, spread over one worker thread per processor with bounded run
// queues, work stealing, a recycled record pool and crash containment.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

// The `tarv` statement: run fn(args...) in the background. The Coroutine
// holds its own references to fn's captures and to the arguments.
void coroutine_spawn(Value* fn, Value** args, int32_t argc);
// Starts the workers (spawning starts them too when they are not running).
void scheduler_start();
// Worker count for the next scheduler_start; 0 = one per processor.
void scheduler_set_worker_count(int32_t workers);
// Stops the workers at once; what is queued stays queued.
void scheduler_stop();
// Waits for every queued or running Coroutine, then stops the workers.
void scheduler_shutdown();
// The same without the pause that follows a window's message loop: for a
// command line, which ends as soon as its work has.
void scheduler_finish();
