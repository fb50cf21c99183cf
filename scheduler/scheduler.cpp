// The coroutine scheduler: the worker threads, spawning, idle waits, start
// and stop. The run queues, the Coroutine records and the test hooks live
// beside it (run_queue.cpp, coroutine.cpp, test_hooks.cpp).

#include "scheduler/scheduler.h"

#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "scheduler/crash_guard.h"
#include "scheduler/platform.h"
#include "scheduler/scheduler_internal.h"
#include "scheduler/scheduler_state.h"

namespace tarv::sched {

std::atomic<Scheduler*> g_scheduler{nullptr};
std::atomic<int32_t> g_worker_count_request{0};
std::atomic<bool> g_hold_workers{false};
alignas(64) std::atomic<int64_t> g_spawned{0};
std::atomic<uint64_t> g_rotation{0};

namespace {

constexpr int kStopWaitMs = 5000;
// Rounds of looking at the queues before an idle worker sleeps: about 90 µs
// here, once per turn to idle. Without them a batch of 1,000 spawns that
// follows the previous one within microseconds cost twice the time.
constexpr int kIdleSpinRounds = 256;

std::mutex g_start_lock;  // scheduler_start / scheduler_stop
// Stopped schedulers whose workers did not end in time (kept reachable).
Scheduler* g_abandoned = nullptr;

// The scheduler whose worker this thread is.
thread_local Scheduler* t_worker_scheduler = nullptr;
thread_local int32_t t_worker_index = 0;

}  // namespace

void report(const char* format, ...) {
    char buffer[256];
    va_list ap;
    va_start(ap, format);
    int n = vsnprintf(buffer, sizeof buffer, format, ap);
    va_end(ap);
    if (n <= 0) return;
    const size_t len = static_cast<size_t>(n) < sizeof buffer ? static_cast<size_t>(n) : sizeof buffer - 1;
    os::write_error(buffer, len);
}

Scheduler* current_scheduler() { return g_scheduler.load(std::memory_order_acquire); }

Scheduler* counting_scheduler() {
    Scheduler* s = t_worker_scheduler;
    return s ? s : current_scheduler();
}

// Coroutines queued or running. The finished counts are read before the
// added count, and a Coroutine is added before it can finish, so the result
// is never below the true count at the moment of the first read.
int64_t active_count(const Scheduler* s) {
    int64_t finished = 0;
    for (int32_t i = 0; i < s->workers; ++i) finished += s->finished[i].value.load(std::memory_order_acquire);
    return s->added.load(std::memory_order_acquire) - finished;
}

// A Coroutine has finished or was dropped. On a worker its own count goes
// up (only that worker writes it); elsewhere the added count goes down.
void active_decrement() {
    if (Scheduler* s = t_worker_scheduler) {
        std::atomic<int64_t>& mine = s->finished[t_worker_index].value;
        mine.store(mine.load(std::memory_order_relaxed) + 1, std::memory_order_release);
    } else if (Scheduler* c = current_scheduler()) {
        c->added.fetch_sub(1, std::memory_order_acq_rel);
    }
}

namespace {

bool any_queue_maybe_nonempty(const Scheduler* s) {
    if (queue_maybe_nonempty(s->global)) return true;
    for (int32_t i = 0; i < s->workers; ++i)
        if (queue_maybe_nonempty(s->queues[i])) return true;
    return false;
}

// A post costs a system call: only when a worker sleeps. The waker reads
// the idle count with a read-modify-write after its push, and a worker
// announces its sleep with one before it looks at the queues a last time.
// Both act on the same counter, so they are ordered: either the waker sees
// the sleeper and claims it, or the worker sees what was pushed.
void wake_one(Scheduler* s) {
    int32_t n = s->idle.fetch_add(0, std::memory_order_acq_rel);
    while (n > 0) {
        if (s->idle.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) {
            os::semaphore_post(s->wake);
            return;
        }
    }
}

// Work often arrives within microseconds while a spawner is busy: look at
// the queues a little longer (yielding the processor now and then, as the
// spawner may be waiting for it) before going to sleep in the kernel. This
// runs once per turn to idle, never while asleep.
bool spin_for_work(Scheduler* s) {
    for (int round = 0; round < kIdleSpinRounds; ++round) {
        if (any_queue_maybe_nonempty(s) || !s->running.load(std::memory_order_relaxed)) return true;
        if (round % 16 == 15) {
            std::this_thread::yield();
        } else {
            for (int i = 0; i < 32; ++i) __builtin_ia32_pause();
        }
    }
    return false;
}

// Whether a worker that has announced its sleep may go on sleeping.
bool nothing_to_do(const Scheduler* s) {
    if (!s->running.load(std::memory_order_acquire)) return false;
    if (g_hold_workers.load(std::memory_order_acquire)) return true;
    return !any_queue_maybe_nonempty(s);
}

// Sleeps without a timer until a waker posts: a spawn, the end of a hold or
// the stop. A worker that finds work after announcing its sleep takes the
// announcement back; when a waker has claimed it already, its post is
// taken instead, so that no post is left over for a later sleeper.
void idle_wait(Scheduler* s) {
    if (!g_hold_workers.load(std::memory_order_relaxed) && spin_for_work(s)) return;
    s->idle.fetch_add(1, std::memory_order_acq_rel);
    if (nothing_to_do(s)) {
        os::semaphore_wait(s->wake);
        return;
    }
    int32_t n = s->idle.load(std::memory_order_relaxed);
    while (n > 0) {
        if (s->idle.compare_exchange_weak(n, n - 1, std::memory_order_acq_rel, std::memory_order_relaxed)) return;
    }
    os::semaphore_wait(s->wake);
}

Coroutine* next_coroutine(Scheduler* s, int32_t index) {
    if (Coroutine* c = run_queue_pop(s->queues[index])) return c;
    const int32_t w = s->workers;
    for (int32_t k = 0; k < w; ++k)
        if (Coroutine* c = run_queue_pop(s->queues[(index + 1 + k) % w])) return c;
    return run_queue_pop(s->global);
}

void worker_thread_main(void* arg) {
    auto* start = static_cast<WorkerStart*>(arg);
    t_worker_scheduler = start->scheduler;
    start->scheduler->thread_ids[start->index].store(os::current_thread_id(), std::memory_order_release);
    scheduler_worker(start->index);
}

int32_t processor_count() {
    const int32_t requested = g_worker_count_request.load(std::memory_order_relaxed);
    int32_t n = requested > 0 ? requested : os::processor_count();
    if (n < 1) n = 1;
    if (n > kMaxWorkers) n = kMaxWorkers;
    return n;
}

void drain_and_destroy(RunQueue* q) {
    while (Coroutine* c = run_queue_pop(q)) coro_destroy(c);
}

}  // namespace

// Wakes every sleeper: after the running flag or the hold changed, which
// each worker reads after announcing its sleep.
void wake_all(Scheduler* s) {
    for (int32_t n = s->idle.exchange(0, std::memory_order_acq_rel); n > 0; --n) os::semaphore_post(s->wake);
}

}  // namespace tarv::sched

using namespace tarv::sched;

void coroutine_spawn(Value* fn, Value** args, int32_t argc) {
    if (!fn) {
        report("Runtime Error: tarv requires a function\n");
        return;
    }
    Thunk code = nullptr;
    Value** captures = nullptr;
    int32_t capture_count = 0;
    if (fn->type == VT_FUNCTION && fn->payload.fn) {
        code = fn->payload.fn;
    } else if (fn->type == VT_CLOSURE && fn->payload.closure) {
        code = fn->payload.closure->code;
        captures = fn->payload.closure->captures;
        capture_count = fn->payload.closure->capture_count;
    } else {
        report("Runtime Error: tarv requires a function\n");
        return;
    }
    scheduler_start();
    Scheduler* s = current_scheduler();
    Coroutine* c = coroutine_new(code, args, argc, captures, capture_count);
    if (!c) {
        report("Runtime Error: failed to create coroutine (active=%ld)\n", static_cast<long>(active_count(s)));
        return;
    }
    s->added.fetch_add(1, std::memory_order_acq_rel);
    const uint64_t n = g_rotation.fetch_add(1, std::memory_order_relaxed) + 1;
    const int32_t target = static_cast<int32_t>(n % static_cast<uint64_t>(s->workers));
    if (run_queue_push(s->queues[target], c) || run_queue_push(s->global, c)) {
        wake_one(s);
        return;
    }
    report("Runtime Error: all coroutine queues full!\n");
    s->added.fetch_sub(1, std::memory_order_acq_rel);
    coro_destroy(c);
}

// ---------------------------------------------------------------------------
// Workers
// ---------------------------------------------------------------------------

int scheduler_worker(int32_t index) {
    Scheduler* s = t_worker_scheduler ? t_worker_scheduler : current_scheduler();
    if (!s || index < 0 || index >= s->workers) return 1;
    t_worker_scheduler = s;
    t_worker_index = index;
    ThreadState* ts = thread_state();
    ts->worker_index = index;
    Fiber self;
    fiber_init_thread(&self);
    ts->worker_fiber = &self;
    CrashThread crash_thread;
    crash_thread_enter(&crash_thread);
    try {
        while (s->running.load(std::memory_order_acquire)) {
            Coroutine* c = g_hold_workers.load(std::memory_order_relaxed) ? nullptr : next_coroutine(s, index);
            if (!c) {
                idle_wait(s);
                continue;
            }
            ts->current_coroutine = c;
            coroutine_resume(c);
            if (c->state == CORO_FINISHED) {
                coro_destroy(c);
            } else if (c->state == CORO_READY) {
                if (!run_queue_push(s->queues[index], c) && !run_queue_push(s->global, c)) {
                    report("Warning: dropping coroutine %d (queues full)\n", c->id);
                    active_decrement();
                    coro_destroy(c);
                }
            } else {
                report("Warning: coroutine %d in unexpected state %d, destroying\n", c->id, c->state);
                active_decrement();
                coro_destroy(c);
            }
            ts->current_coroutine = nullptr;
        }
    } catch (...) {
        report("WORKER %d CRASH! Exception: 0x%08lX, coro=%p\n", index, kCodeCppException,
               static_cast<void*>(ts->current_coroutine));
    }
    ts->current_coroutine = nullptr;
    crash_thread_leave(&crash_thread);
    ts->worker_fiber = nullptr;
    fiber_release_thread(&self);
    fiber_stack_cache_flush();
    return 0;
}

void scheduler_start() {
    if (current_scheduler()) return;
    std::lock_guard<std::mutex> lock(g_start_lock);
    if (g_scheduler.load(std::memory_order_relaxed)) return;
    crash_handlers_install();
    auto* s = new (std::nothrow) Scheduler;
    if (!s) fatal_out_of_memory();
    s->workers = processor_count();
    s->global = run_queue_create(kGlobalQueueCapacity);
    s->queues = static_cast<RunQueue**>(std::calloc(static_cast<size_t>(s->workers), sizeof(RunQueue*)));
    s->threads = static_cast<os::Thread**>(std::calloc(static_cast<size_t>(s->workers), sizeof(os::Thread*)));
    s->starts = static_cast<WorkerStart*>(std::calloc(static_cast<size_t>(s->workers), sizeof(WorkerStart)));
    s->finished = new (std::nothrow) FinishedCount[static_cast<size_t>(s->workers)];
    s->thread_ids = new (std::nothrow) std::atomic<int64_t>[static_cast<size_t>(s->workers)]();
    if (!s->global || !s->queues || !s->threads || !s->starts || !s->finished || !s->thread_ids) fatal_out_of_memory();
    for (int32_t i = 0; i < s->workers; ++i) {
        s->queues[i] = run_queue_create(kWorkerQueueCapacity);
        if (!s->queues[i]) fatal_out_of_memory();
    }
    s->running.store(true, std::memory_order_relaxed);
    s->added.store(0, std::memory_order_relaxed);
    g_spawned.store(0, std::memory_order_relaxed);
    s->wake = os::semaphore_create();
    if (!s->wake) fatal_out_of_memory();
    g_scheduler.store(s, std::memory_order_release);
    for (int32_t i = 0; i < s->workers; ++i) {
        s->starts[i] = WorkerStart{s, i};
        s->threads[i] = os::thread_start(worker_thread_main, &s->starts[i]);
    }
}

void scheduler_set_worker_count(int32_t workers) { g_worker_count_request.store(workers, std::memory_order_relaxed); }

void scheduler_stop() {
    std::lock_guard<std::mutex> lock(g_start_lock);
    Scheduler* s = g_scheduler.load(std::memory_order_acquire);
    if (!s) return;
    s->running.store(false, std::memory_order_release);
    wake_all(s);
    // At most 5000 ms for all workers together.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    bool all_ended = true;
    for (int32_t i = 0; i < s->workers; ++i) {
        if (s->threads[i] && !os::thread_join_until(s->threads[i], deadline)) all_ended = false;
        s->threads[i] = nullptr;
    }
    drain_and_destroy(s->global);
    for (int32_t i = 0; i < s->workers; ++i) drain_and_destroy(s->queues[i]);
    g_scheduler.store(nullptr, std::memory_order_release);
    g_spawned.store(0, std::memory_order_relaxed);
    if (!all_ended) {
        // A worker still runs a Coroutine. It leaves at its next look at the
        // running flag and keeps using this scheduler's queues and semaphore
        // until then, so they stay allocated.
        s->abandoned_next = g_abandoned;
        g_abandoned = s;
        return;
    }
    os::semaphore_destroy(s->wake);
    run_queue_free(s->global);
    for (int32_t i = 0; i < s->workers; ++i) run_queue_free(s->queues[i]);
    std::free(s->queues);
    std::free(s->threads);
    std::free(s->starts);
    delete[] s->finished;
    delete[] s->thread_ids;
    delete s;
}

void scheduler_shutdown() {
    while (scheduler_active() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    scheduler_stop();
}

void scheduler_finish() {
    while (scheduler_active() > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    scheduler_stop();
}
