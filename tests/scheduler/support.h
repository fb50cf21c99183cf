// Helpers shared by the scheduler tests.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "runtime/runtime.h"
#include "scheduler/scheduler.h"
#include "scheduler/test_hooks.h"

// Polls until pred holds or a generous limit passes (a hang guard, not a
// speed check). Returns whether pred held.
inline bool wait_until(const std::function<bool()>& pred) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > limit) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A coroutine body that counts its runs in g_counted_runs.
inline std::atomic<int64_t> g_counted_runs{0};
inline Value* counted_run(Value**, int32_t) {
    g_counted_runs.fetch_add(1);
    return value_null();
}

// Waits until every worker has announced its sleep and no wake is on its
// way: the workers are asleep (or one step from it) with nothing queued.
inline bool all_workers_asleep(int32_t workers) {
    return wait_until([workers] { return scheduler_sleeping_workers() == workers; });
}

// A function Value for a thunk, released at scope end.
struct FunctionValue {
    explicit FunctionValue(Thunk t) : v(value_function(t)) {}
    ~FunctionValue() { value_release(v); }
    FunctionValue(const FunctionValue&) = delete;
    FunctionValue& operator=(const FunctionValue&) = delete;
    Value* v;
};

// A closure Value on the stack over a thunk and its captures; never freed.
struct StackClosure {
    StackClosure(Thunk t, Value** captures, int32_t count) : data{t, captures, count} {
        v.type = VT_CLOSURE;
        v.refcount.store(kImmortalRefcount);
        v.payload.closure = &data;
        v.text_kind = 0;
    }
    StackClosure(const StackClosure&) = delete;
    StackClosure& operator=(const StackClosure&) = delete;
    ClosureData data;
    Value v;
};

// Each test binary process runs one test (gtest_discover_tests), but a test
// may still stop the scheduler; this leaves a clean state for the next start.
struct SchedulerReset {
    ~SchedulerReset() {
        scheduler_hold_workers(false);
        scheduler_shutdown();
        scheduler_set_worker_count(0);
    }
};
