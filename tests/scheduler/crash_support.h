// What the crash tests share: a coroutine that counts its runs, faults the
// processor raises, and the set-ups of the faults that are not contained.
#pragma once

#include <atomic>

#include "scheduler/crash_guard.h"
#include "support.h"

inline std::atomic<int> g_healthy{0};

inline Value* healthy(Value**, int32_t) {
    g_healthy.fetch_add(1);
    return value_null();
}

// The faults are made in assembly so that neither the compiler (which may
// drop a store through a null pointer) nor UBSan's own checks (null
// pointer, division by zero) get there first: the processor raises them.
__attribute__((noinline)) inline void store_through(void* p) { asm volatile("movl $1, (%0)" : : "r"(p) : "memory"); }

__attribute__((noinline)) inline int divide(int x, int y) {
    int q;
    asm volatile("cltd\n\tidivl %2" : "=a"(q) : "a"(x), "r"(y) : "rdx");
    return q;
}

// A started scheduler that has run one coroutine.
inline void start_scheduler_with_one_run() {
    g_healthy = 0;
    static FunctionValue ok(healthy);
    coroutine_spawn(ok.v, nullptr, 0);
    wait_until([] { return g_healthy.load() == 1; });
}

inline void fault_on_this_thread() { store_through(nullptr); }

// A coroutine that faults while the scheduler counts itself busy.
inline Value* fault_inside_scheduler_code(Value**, int32_t) {
    SchedulerBusy busy;  // as if a queue lock were held
    fault_on_this_thread();
    return value_null();
}
