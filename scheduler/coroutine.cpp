// The Coroutine record: creation (records come from a pool), running a
// record's function on its fiber under the crash guard, and destruction.

#include <cerrno>
#include <csetjmp>
#include <cstdlib>

#include "scheduler/crash_guard.h"
#include "scheduler/scheduler.h"
#include "scheduler/scheduler_internal.h"
#include "scheduler/scheduler_state.h"

namespace tarv::sched {

alignas(64) SpinLock g_pool_lock;
int32_t g_pool_count = 0;
Coroutine* g_pool[kCoroutinePoolMax];

Coroutine* pool_take() {
    SchedulerBusy busy;
    g_pool_lock.lock();
    Coroutine* c = g_pool_count > 0 ? g_pool[--g_pool_count] : nullptr;
    g_pool_lock.unlock();
    return c;
}

bool pool_put(Coroutine* c) {
    SchedulerBusy busy;
    g_pool_lock.lock();
    const bool kept = g_pool_count < kCoroutinePoolMax;
    if (kept) g_pool[g_pool_count++] = c;
    g_pool_lock.unlock();
    return kept;
}

namespace {

// Beyond this many arguments a record counts as damaged in coro_destroy.
constexpr int32_t kMaxDestroyArgc = 100;

// Calls the Coroutine's function and releases its result. Returns 0, or
// kCodeCppException when the function threw.
__attribute__((noinline)) unsigned long call_coroutine_function(Coroutine* c, bool with_env) {
    try {
        if (with_env) closure_env_set(c->captures, c->capture_count);
        Value* result = c->code(c->args, c->argc);
        crash_guard_disarm();
        value_release(result);
        return 0;
    } catch (...) {
        crash_guard_disarm();
        return kCodeCppException;
    }
}

// Runs the function under the crash guard. Returns 0 when it returned, or
// the exception code of a contained crash.
__attribute__((noinline)) unsigned long run_guarded(Coroutine* c, CrashGuard* guard, bool with_env) {
    if (sigsetjmp(guard->env, 0) != 0) {
        crash_guard_landed(guard);
        return guard->code;
    }
    crash_guard_arm(guard);
    return call_coroutine_function(c, with_env);
}

void run_contained(Coroutine* c) {
    ThreadState* ts = thread_state();
    const int32_t try_count = ts->try_count;
    const bool with_env = c->captures != nullptr && c->capture_count >= 1;
    CrashGuard guard;
    guard.guard_low = fiber_stack_guard(c->fiber);
    guard.stack_low = fiber_stack_low(c->fiber);
    guard.code = 0;
    guard.signo = 0;
    const unsigned long code = run_guarded(c, &guard, with_env);
    if (code != 0) {
        report("CRASH in coroutine %d! Exception code: 0x%08lX\n", c->id, code);
        // The crashed function never popped its try handlers (their jump
        // buffers were on its stack), and the worker's closure environment
        // must not point at captures that are about to be released.
        if (ts->try_count > try_count) ts->try_count = try_count;
        if (with_env) closure_env_set(nullptr, 0);
        return;
    }
    if (with_env) closure_env_set(nullptr, 0);
}

}  // namespace

void coroutine_fiber_start(void* arg) { coroutine_entry(static_cast<Coroutine*>(arg)); }

}  // namespace tarv::sched

using namespace tarv::sched;

// ---------------------------------------------------------------------------
// Coroutines
// ---------------------------------------------------------------------------

Coroutine* coroutine_new(Thunk code, Value** args, int32_t argc, Value** captures, int32_t capture_count) {
    SchedulerBusy busy;
    Coroutine* c = pool_take();
    if (!c) c = static_cast<Coroutine*>(std::calloc(1, sizeof(Coroutine)));
    if (!c) {
        report("ERROR: malloc failed for Coroutine! spawned=%ld\n",
               static_cast<long>(g_spawned.load(std::memory_order_relaxed)));
        return nullptr;
    }
    c->id = static_cast<int32_t>(g_spawned.fetch_add(1, std::memory_order_relaxed) + 1);
    c->state = CORO_READY;
    c->code = code;
    // A negative count means no arguments (and must not make the record
    // look damaged to coro_destroy).
    c->argc = argc > 0 ? argc : 0;
    if (argc <= 0) {
        c->args = nullptr;
    } else if (argc <= 4) {
        c->args = c->inline_args;
    } else {
        c->args = static_cast<Value**>(std::malloc(static_cast<size_t>(argc) * sizeof(Value*)));
        if (!c->args) {
            report("ERROR: malloc failed for coro args! argc=%d\n", argc);
            std::free(c);
            return nullptr;
        }
    }
    for (int32_t i = 0; i < c->argc; ++i) {
        Value* v = args ? args[i] : nullptr;
        c->args[i] = v;
        if (v) value_retain(v);
    }
    if (capture_count > 0 && captures) {
        c->captures = static_cast<Value**>(std::malloc(static_cast<size_t>(capture_count) * sizeof(Value*)));
        if (!c->captures) fatal_out_of_memory();
        for (int32_t i = 0; i < capture_count; ++i) {
            c->captures[i] = captures[i];
            if (captures[i]) value_retain(captures[i]);
        }
        c->capture_count = capture_count;
    } else {
        c->captures = nullptr;
        c->capture_count = 0;
    }
    fiber_init(&c->fiber_storage, coroutine_fiber_start, c);
    c->fiber = &c->fiber_storage;
    c->return_fiber = nullptr;
    return c;
}

void coro_destroy(Coroutine* c) {
    if (!c) return;
    SchedulerBusy busy;
    if (c->id <= 0 || c->argc < 0 || c->argc > kMaxDestroyArgc) {
        report("ERROR: invalid coro struct in coro_destroy! id=%d, argc=%d\n", c->id, c->argc);
        return;
    }
    if (c->fiber) {
        if (fiber_is_valid(c->fiber))
            fiber_detach_stack(c->fiber);
        else
            report("CRASH in DeleteFiber! coro=%d, code=0x%08lX\n", c->id, kCodeAccessViolation);
    }
    for (int32_t i = 0; i < c->argc; ++i)
        if (c->args && c->args[i]) value_release(c->args[i]);
    if (c->args && c->args != c->inline_args) std::free(c->args);
    for (int32_t i = 0; i < c->capture_count; ++i)
        if (c->captures && c->captures[i]) value_release(c->captures[i]);
    std::free(c->captures);
    c->code = nullptr;
    c->args = nullptr;
    c->argc = 0;
    c->captures = nullptr;
    c->capture_count = 0;
    c->fiber = nullptr;
    c->return_fiber = nullptr;
    for (Value*& v : c->inline_args) v = nullptr;
    // A second destroy of the same record is refused instead of putting it
    // into the pool twice.
    c->id = 0;
    if (!pool_put(c)) std::free(c);
}

void coroutine_entry(Coroutine* c) {
    c->state = CORO_RUNNING;
    if (c->code) run_contained(c);
    c->state = CORO_FINISHED;
    active_decrement();
    fiber_exit(c->fiber, c->return_fiber);
}

void coroutine_resume(Coroutine* c) {
    if (!c) return;
    ThreadState* ts = thread_state();
    c->state = CORO_RUNNING;
    c->return_fiber = static_cast<Fiber*>(ts->worker_fiber);
    if (!c->fiber) {
        report("ERROR: coro->fiber is NULL! coro=%d\n", c->id);
        c->state = CORO_FINISHED;
        active_decrement();
        return;
    }
    // Switching needs a usable fiber on both sides; on a thread that is not
    // a worker there is nothing to come back to.
    if (!fiber_is_valid(c->fiber) || !fiber_is_valid(c->return_fiber)) {
        report("CRASH in SwitchToFiber! coro=%d, fiber=%p, code=0x%08lX\n", c->id, static_cast<void*>(c->fiber),
               kCodeAccessViolation);
        c->state = CORO_FINISHED;
        active_decrement();
        return;
    }
    if (!c->fiber->stack) {
        bool attached;
        {
            SchedulerBusy busy;
            attached = fiber_attach_stack(c->fiber);
        }
        if (!attached) {
            const int err = errno;
            const Scheduler* s = counting_scheduler();
            report("ERROR: CreateFiberEx failed! Error=%lu, spawned=%ld, active=%ld\n", static_cast<unsigned long>(err),
                   static_cast<long>(g_spawned.load()), static_cast<long>(s ? active_count(s) : 0));
            c->state = CORO_FINISHED;
            active_decrement();
            return;
        }
    }
    fiber_switch(c->return_fiber, c->fiber);
}
