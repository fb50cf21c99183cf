// Spawning, queues, rotation, arguments and captures, shutdown.

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// Drives the run queue, spawning, shutdown and Coroutine records from the test thread, while small
// bodies run on the workers and leave what they saw in global atomics. A test wraps a body in a
// FunctionValue, spawns it, waits for scheduler_active() to reach zero or for a shutdown, and only
// then reads those atomics. Tests that look at queue sizes hold the workers first, so nothing is
// taken from a queue until the hold is lifted. Where a SchedulerReset is declared, it lifts the
// hold and shuts down even when a failed ASSERT returns early. The counters outlive a scheduler,
// so tests that count runs zero them before spawning.
std::atomic<int> g_runs{0};

Value* count_run(Value**, int32_t) {
    g_runs.fetch_add(1);
    return value_null();
}

TEST(RunQueue, RingHoldsCapacityMinusOneInOrderAcrossWraparound) {
    RunQueue* q = run_queue_create(4);
    ASSERT_NE(nullptr, q);
    // Only the addresses of these records matter: the queue hands back the pointers it was given,
    // and none of the Coroutines is run.
    Coroutine items[3];
    EXPECT_EQ(nullptr, run_queue_pop(q));
    for (int round = 0; round < 5; ++round) {  // head and tail wrap several times
        for (Coroutine& c : items) EXPECT_TRUE(run_queue_push(q, &c));
        // With capacity 4 the fourth entry is refused. The refusal must leave the contents alone,
        // which the size of 3 and the three pops in push order confirm.
        EXPECT_FALSE(run_queue_push(q, &items[0]));
        EXPECT_EQ(3, run_queue_size(q));
        for (Coroutine& c : items) EXPECT_EQ(&c, run_queue_pop(q));
        EXPECT_EQ(nullptr, run_queue_pop(q));
        EXPECT_TRUE(run_queue_push(q, &items[0]));  // shift the start by one
        EXPECT_EQ(&items[0], run_queue_pop(q));
    }
    run_queue_free(q);
    // A null queue behaves like a full one for push and like an empty one for pop.
    EXPECT_FALSE(run_queue_push(nullptr, &items[0]));
    EXPECT_EQ(nullptr, run_queue_pop(nullptr));
}

TEST(Spawn, TargetsRotateOverTheWorkerQueues) {
    SchedulerReset reset;
    g_runs = 0;
    scheduler_set_worker_count(4);
    // Held before the start, so no worker can pop between the two size readings that reveal a
    // spawn's target.
    scheduler_hold_workers(true);
    scheduler_start();
    ASSERT_EQ(4, scheduler_worker_count());
    FunctionValue fn(count_run);
    // Read before the first spawn, because spawn k, counted from 1, goes to queue (start + k) % 4.
    // With start 5 the first targets are 2, 3, 0 and 1.
    const uint64_t start = scheduler_rotation();
    std::vector<int32_t> targets;
    for (int k = 0; k < 9; ++k) {
        int32_t before[4];
        for (int i = 0; i < 4; ++i) before[i] = scheduler_queue_size(i);
        coroutine_spawn(fn.v, nullptr, 0);
        // Stays -1 if no worker queue grew by one, which can match no expected target and so fails
        // the comparison below.
        int32_t grown = -1;
        for (int i = 0; i < 4; ++i)
            if (scheduler_queue_size(i) == before[i] + 1) grown = i;
        targets.push_back(grown);
    }
    std::vector<int32_t> expected;
    for (uint64_t k = 1; k <= 9; ++k) expected.push_back(static_cast<int32_t>((start + k) % 4));
    EXPECT_EQ(expected, targets);
    if (start == 0) {  // first spawn of the process: 1, 2, 3, 0, 1, ...
        EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 0, 1, 2, 3, 0, 1}), targets);
    }
    // Queued Coroutines already count as active, although none has run yet.
    EXPECT_EQ(9, scheduler_active());
    scheduler_hold_workers(false);
    ASSERT_TRUE(wait_until([] { return scheduler_active() == 0; }));
    EXPECT_EQ(9, g_runs.load());
}

std::atomic<int> g_id_sum{0};
// Adds up the ids as the running bodies see them, so the test can check the ids as well as the
// number of runs.
Value* record_id(Value**, int32_t) {
    g_id_sum.fetch_add(thread_state()->current_coroutine->id);
    g_runs.fetch_add(1);
    return value_null();
}

TEST(Spawn, SurplusBeyondAWorkerQueueGoesToTheGlobalQueueAndRuns) {
    SchedulerReset reset;
    g_runs = 0;
    g_id_sum = 0;
    scheduler_set_worker_count(1);
    // The hold comes before the first spawn, which also starts the scheduler here. Without it the
    // worker would drain its queue during the loop and the split between the queues could not be
    // predicted.
    scheduler_hold_workers(true);
    FunctionValue fn(record_id);
    constexpr int kSpawns = 1500;
    for (int i = 0; i < kSpawns; ++i) coroutine_spawn(fn.v, nullptr, 0);
    EXPECT_EQ(kWorkerQueueCapacity - 1, scheduler_queue_size(0));
    // Index -1 asks for the global queue, which holds whatever the single worker queue had no room
    // for.
    EXPECT_EQ(kSpawns - (kWorkerQueueCapacity - 1), scheduler_queue_size(-1));
    EXPECT_EQ(kSpawns, scheduler_active());
    EXPECT_EQ(kSpawns, scheduler_spawned());
    scheduler_hold_workers(false);
    ASSERT_TRUE(wait_until([] { return scheduler_active() == 0; }));
    EXPECT_EQ(kSpawns, g_runs.load());
    // The sum is 1500 * 1501 / 2 = 1125750. Together with the run count it exposes an id given
    // twice in place of another.
    EXPECT_EQ(kSpawns * (kSpawns + 1) / 2, g_id_sum.load());  // ids 1..1500, each once
    EXPECT_EQ(0, scheduler_queue_size(-1));
}

// Which worker ran each of the stealing test's coroutines (-1: not yet);
// the blocker holds its worker until the test opens the gate.
std::atomic<int32_t> g_blocker_worker{-1};
std::atomic<int32_t> g_filler_worker{-1};
std::atomic<int32_t> g_follower_worker{-1};
std::atomic<bool> g_gate_open{false};

// Never gives up its worker: yielding the thread lets other threads run, but this worker takes no
// further Coroutine until the gate opens.
Value* blocker_run(Value**, int32_t) {
    g_blocker_worker = thread_state()->worker_index;
    while (!g_gate_open.load()) std::this_thread::yield();
    return value_null();
}
Value* filler_run(Value**, int32_t) {
    g_filler_worker = thread_state()->worker_index;
    return value_null();
}
Value* follower_run(Value**, int32_t) {
    g_follower_worker = thread_state()->worker_index;
    return value_null();
}

// Two workers; worker W's queue holds a coroutine that blocks its worker and
// one queued behind it, the other worker's queue a quick one. The one queued
// behind the blocker runs while the blocker still holds its worker: the
// other worker, its own queue empty, took work queued on W.
TEST(Spawn, AWorkerWithAnEmptyQueueTakesWorkQueuedOnAnother) {
    SchedulerReset reset;
    g_blocker_worker = g_filler_worker = g_follower_worker = -1;
    g_gate_open = false;
    scheduler_set_worker_count(2);
    scheduler_hold_workers(true);
    scheduler_start();
    ASSERT_EQ(2, scheduler_worker_count());
    FunctionValue blocker(blocker_run), filler(filler_run), follower(follower_run);
    const auto w = static_cast<int32_t>((scheduler_rotation() + 1) % 2);  // the next spawn's queue
    coroutine_spawn(blocker.v, nullptr, 0);                               // queue w
    coroutine_spawn(filler.v, nullptr, 0);                                // the other queue
    coroutine_spawn(follower.v, nullptr, 0);                              // queue w, behind the blocker
    ASSERT_EQ(2, scheduler_queue_size(w));
    ASSERT_EQ(1, scheduler_queue_size(1 - w));
    scheduler_hold_workers(false);

    const bool follower_ran = wait_until([] { return g_follower_worker.load() >= 0; });
    // The blocker may have been taken from the queue a moment before the
    // follower was, yet reach its first line after it: it still holds its
    // worker until the gate opens.
    const bool blocker_holds = wait_until([] { return g_blocker_worker.load() >= 0; }) && !g_gate_open.load();
    g_gate_open = true;
    ASSERT_TRUE(follower_ran) << "the coroutine queued behind a blocked worker never ran";
    ASSERT_TRUE(blocker_holds);
    // Both coroutines of queue w ran at once, so on both workers: whichever
    // ran on the other worker was taken from w's queue.
    EXPECT_NE(g_blocker_worker.load(), g_follower_worker.load());
    EXPECT_TRUE(g_blocker_worker.load() == 1 - w || g_follower_worker.load() == 1 - w);
    ASSERT_TRUE(wait_until([] { return scheduler_active() == 0; }));
    EXPECT_EQ(1 - w, g_filler_worker.load()) << "the other worker ran its own queue";
}

// What a spawned function saw of its arguments.
struct ArgsSeen {
    std::atomic<bool> inline_slots{false};
    std::atomic<int32_t> argc{-1};
    std::atomic<int32_t> refcounts[5] = {};
    std::atomic<bool> same_values{false};
};
ArgsSeen g_seen;
Value* g_expected_args[5];

// Runs on the worker and compares pointers, not numbers: the body must get the very Values that
// were spawned, each retained while it runs.
Value* inspect_args(Value** args, int32_t argc) {
    Coroutine* c = thread_state()->current_coroutine;
    g_seen.inline_slots = args == c->inline_args;
    g_seen.argc = argc;
    bool same = true;
    for (int32_t i = 0; i < argc; ++i) {
        same = same && args[i] == g_expected_args[i];
        g_seen.refcounts[i] = args[i]->refcount.load();
    }
    g_seen.same_values = same;
    return value_float(1.5);  // a result the coroutine must release
}

TEST(Spawn, ArgumentsUseInlineSlotsUpToFourAndAreReleasedAfterTheRun) {
    // Four arguments are the last count that fits the inline slots, five the first that needs a
    // separate array.
    for (int32_t argc : {4, 5}) {
        SCOPED_TRACE(argc);
        SchedulerReset reset;
        Value* args[5];
        for (int32_t i = 0; i < argc; ++i) args[i] = g_expected_args[i] = value_float(i + 0.25);
        // Taken after the arguments exist but before the function Value does, so the count returns
        // to this only when the function, the record's references and the result are all gone.
        const int64_t live_before = runtime_live_values();
        {
            // The inner scope releases the function Value before the live count is compared.
            FunctionValue fn(inspect_args);
            coroutine_spawn(fn.v, args, argc);
            scheduler_shutdown();  // waits for the run and destroys the record
        }
        EXPECT_EQ(argc <= 4, g_seen.inline_slots.load());
        EXPECT_EQ(argc, g_seen.argc.load());
        EXPECT_TRUE(g_seen.same_values.load());
        for (int32_t i = 0; i < argc; ++i) {
            EXPECT_EQ(2, g_seen.refcounts[i].load());  // ours and the Coroutine's
            EXPECT_EQ(1, args[i]->refcount.load());    // the Coroutine's is gone
        }
        // The function's result was released too.
        if (live_before > 0) {
            EXPECT_EQ(live_before, runtime_live_values());
        }
        for (int32_t i = 0; i < argc; ++i) value_release(args[i]);
    }
}

TEST(Spawn, QueuedCoroutinesReleaseTheirArgumentsWhenTheSchedulerStops) {
    SchedulerReset reset;
    g_runs = 0;
    scheduler_set_worker_count(2);
    scheduler_hold_workers(true);
    FunctionValue fn(count_run);
    Value* arg = value_float(2.5);
    // One Value in six slots is retained once per slot. The two spawns cover a separate array and
    // the inline slots, giving 1 + 6 + 1 = 8 references.
    Value* many[6] = {arg, arg, arg, arg, arg, arg};
    coroutine_spawn(fn.v, many, 6);
    coroutine_spawn(fn.v, many, 1);
    EXPECT_EQ(8, arg->refcount.load());
    // The workers are still held, so both Coroutines are queued when the stop comes: they must be
    // dropped without running, yet give back their references.
    scheduler_stop();
    EXPECT_EQ(0, g_runs.load());
    EXPECT_EQ(1, arg->refcount.load());
    EXPECT_EQ(0, scheduler_worker_count());
    value_release(arg);
}

struct CapturesSeen {
    std::atomic<int32_t> count{-1};
    std::atomic<Value*> first{nullptr};
    std::atomic<int32_t> first_refcount{0};
};
CapturesSeen g_captures;

// Reads the captures from the thread's state, where a closure's body finds them; they are not
// passed as parameters.
Value* inspect_captures(Value**, int32_t) {
    ThreadState* ts = thread_state();
    g_captures.count = ts->closure_capture_count;
    if (ts->closure_capture_count > 0) {
        g_captures.first = ts->closure_captures[0];
        g_captures.first_refcount = ts->closure_captures[0]->refcount.load();
    }
    return value_null();
}

std::atomic<bool> g_env_clear_after{false};
// Spawned after the closure on the same worker, so captures left behind in that thread's state
// would show up here.
Value* check_env_clear(Value**, int32_t) {
    g_env_clear_after = thread_state()->closure_captures == nullptr && thread_state()->closure_capture_count == 0;
    return value_null();
}

TEST(Spawn, ClosuresGetTheirCapturesAndLeaveTheEnvironmentClear) {
    SchedulerReset reset;
    scheduler_set_worker_count(1);  // both runs on the same worker
    Value* captured[2] = {value_float(7.0), value_float(8.0)};
    StackClosure closure(inspect_captures, captured, 2);
    FunctionValue after(check_env_clear);
    coroutine_spawn(&closure.v, nullptr, 0);
    coroutine_spawn(after.v, nullptr, 0);
    // Both runs must end before the checks, and before the closure and its capture array, which
    // live on this stack, go out of scope.
    scheduler_shutdown();
    EXPECT_EQ(2, g_captures.count.load());
    EXPECT_EQ(captured[0], g_captures.first.load());
    EXPECT_EQ(2, g_captures.first_refcount.load());  // the closure's and the Coroutine's
    EXPECT_TRUE(g_env_clear_after.load());
    for (Value* v : captured) {
        EXPECT_EQ(1, v->refcount.load());
        value_release(v);
    }
}

TEST(Spawn, NonFunctionsAreRefusedWithAMessage) {
    SchedulerReset reset;
    Value* number = value_int(5);
    Value* no_code = value_function(nullptr);
    // A closure without data, built on the stack. The immortal refcount keeps retain and release
    // from ever freeing it.
    Value empty_closure;
    empty_closure.type = VT_CLOSURE;
    empty_closure.refcount.store(kImmortalRefcount);
    empty_closure.payload.closure = nullptr;
    empty_closure.text_kind = 0;
    for (Value* fn : {static_cast<Value*>(nullptr), number, no_code, &empty_closure}) {
        testing::internal::CaptureStderr();
        coroutine_spawn(fn, nullptr, 0);
        EXPECT_EQ("Runtime Error: tarv requires a function\n", testing::internal::GetCapturedStderr());
        // A refused call uses up no id and leaves nothing active.
        EXPECT_EQ(0, scheduler_spawned());
        EXPECT_EQ(0, scheduler_active());
    }
    value_release(no_code);
    value_release(number);
}

std::atomic<bool> g_running{false};
std::atomic<bool> g_finished{false};
Value* slow(Value**, int32_t) {
    g_running = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    g_finished = true;
    return value_null();
}

// The window's end and the command line's: both wait for the run.
TEST(Shutdown, WaitsForARunningCoroutine) {
    const struct {
        const char* name;
        void (*end)();
    } kEnds[] = {{"scheduler_shutdown", scheduler_shutdown}, {"scheduler_finish", scheduler_finish}};
    for (const auto& e : kEnds) {
        SCOPED_TRACE(e.name);
        g_running = false;
        g_finished = false;
        FunctionValue fn(slow);
        coroutine_spawn(fn.v, nullptr, 0);
        ASSERT_TRUE(wait_until([] { return g_running.load(); }));
        e.end();
        EXPECT_TRUE(g_finished.load());
        EXPECT_EQ(0, scheduler_worker_count());
        EXPECT_EQ(0, scheduler_active());
    }
}

std::atomic<bool> g_release{false};
std::atomic<bool> g_stuck_finished{false};
Value* stuck_until_released(Value**, int32_t) {
    g_running = true;
    while (!g_release.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_stuck_finished = true;
    return value_null();
}

TEST(Shutdown, StopGivesUpOnAStuckWorkerAndANewSchedulerRuns) {
    SchedulerReset reset;
    g_runs = 0;
    g_running = false;
    scheduler_set_worker_count(1);
    FunctionValue stuck(stuck_until_released);
    FunctionValue fn(count_run);
    coroutine_spawn(stuck.v, nullptr, 0);
    // The body has to be inside its loop before the stop, because a Coroutine that is still queued
    // would simply be dropped.
    ASSERT_TRUE(wait_until([] { return g_running.load(); }));
    scheduler_stop();  // gives up after its 5000 ms wait
    EXPECT_EQ(0, scheduler_worker_count());
    EXPECT_FALSE(g_stuck_finished.load());
    coroutine_spawn(fn.v, nullptr, 0);  // a new scheduler with its own worker
    // The old worker is still caught in the stuck body, so only the new scheduler's worker can
    // have made this run.
    EXPECT_TRUE(wait_until([] { return g_runs.load() == 1; }));
    // The old worker finishes its Coroutine on the old scheduler's memory
    // and leaves (a use after free here shows in the sanitizer runs).
    g_release = true;
    EXPECT_TRUE(wait_until([] { return g_stuck_finished.load(); }));
    scheduler_shutdown();
    EXPECT_EQ(0, scheduler_active());
}

TEST(Shutdown, StartsAgainAfterAStop) {
    SchedulerReset reset;
    g_runs = 0;
    FunctionValue fn(count_run);
    coroutine_spawn(fn.v, nullptr, 0);
    scheduler_shutdown();
    coroutine_spawn(fn.v, nullptr, 0);
    EXPECT_EQ(1, scheduler_spawned());  // ids start again at 1
    scheduler_shutdown();
    EXPECT_EQ(2, g_runs.load());
}

TEST(CoroutineRecord, DestroyReleasesArgumentsAndRefusesDamagedRecords) {
    Value* v = value_float(3.0);
    Value* args[5] = {v, v, v, nullptr, v};
    Coroutine* four = coroutine_new(count_run, args, 4, nullptr, 0);
    Coroutine* five = coroutine_new(count_run, args, 5, nullptr, 0);
    ASSERT_NE(nullptr, four);
    ASSERT_NE(nullptr, five);
    EXPECT_EQ(four->inline_args, four->args);
    EXPECT_NE(five->inline_args, five->args);
    EXPECT_EQ(CORO_READY, five->state);
    EXPECT_EQ(four->id + 1, five->id);
    // The test's own reference, three from the first record, whose fourth entry is null, and four
    // from the second, which skips the same null: 8 in all.
    EXPECT_EQ(1 + 3 + 4, v->refcount.load());  // null entries are not retained
    // Measured after both records were created, so the later difference of two comes from the
    // destroys alone.
    const int32_t pooled = scheduler_pool_size();
    coro_destroy(four);
    coro_destroy(five);
    EXPECT_EQ(1, v->refcount.load());
    EXPECT_EQ(pooled + 2, scheduler_pool_size());
    // A destroyed record is refused the second time instead of being pooled twice.
    testing::internal::CaptureStderr();
    coro_destroy(five);
    EXPECT_EQ("ERROR: invalid coro struct in coro_destroy! id=0, argc=0\n", testing::internal::GetCapturedStderr());
    EXPECT_EQ(pooled + 2, scheduler_pool_size());
    value_release(v);
    coro_destroy(nullptr);  // nothing
}

TEST(CoroutineRecord, ResumeWithoutAUsableFiberFinishesTheCoroutine) {
    Coroutine* c = coroutine_new(count_run, nullptr, 0, nullptr, 0);
    ASSERT_NE(nullptr, c);
    // Kept aside so that the record can get its fiber back for the second half and for
    // coro_destroy.
    Fiber* fiber = c->fiber;
    c->fiber = nullptr;
    testing::internal::CaptureStderr();
    coroutine_resume(c);
    EXPECT_EQ("ERROR: coro->fiber is NULL! coro=" + std::to_string(c->id) + "\n",
              testing::internal::GetCapturedStderr());
    EXPECT_EQ(CORO_FINISHED, c->state);
    // This thread is not a worker: there is no fiber to come back to.
    c->fiber = fiber;
    // The failed resume left the record finished, so it is made ready again for the second
    // attempt.
    c->state = CORO_READY;
    testing::internal::CaptureStderr();
    coroutine_resume(c);
    const std::string out = testing::internal::GetCapturedStderr();
    // rfind with position 0 matches only at the start of the text. The fiber's address differs
    // between runs, so the parts before and after it are checked separately.
    EXPECT_EQ(0u, out.rfind("CRASH in SwitchToFiber! coro=" + std::to_string(c->id) + ", fiber=", 0)) << out;
    EXPECT_NE(std::string::npos, out.find(", code=0xC0000005\n")) << out;
    EXPECT_EQ(CORO_FINISHED, c->state);
    coro_destroy(c);
}

}  // namespace
