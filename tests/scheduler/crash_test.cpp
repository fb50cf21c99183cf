// Crash containment on every platform: faults and exceptions inside a
// coroutine end that coroutine with one line, and the other coroutines go
// on. Faults that are not contained are tested per platform
// (crash_posix_test.cpp, crash_win32_test.cpp).

#include <climits>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "crash_support.h"
#include "scheduler/crash_guard.h"
#include "support.h"

namespace {

std::atomic<int32_t> g_crash_id{0};

void note_id() { g_crash_id = thread_state()->current_coroutine->id; }

Value* null_dereference(Value**, int32_t) {
    note_id();
    store_through(nullptr);
    return value_null();
}

Value* divide_by_zero(Value**, int32_t) {
    note_id();
    volatile int zero = 0;
    divide(10, zero);
    return value_null();
}

__attribute__((noinline)) int recurse(int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    if (depth > (1 << 30)) return 0;  // never reached on a 64 KiB stack
    return recurse(depth + 1) + frame[0];
}

Value* divide_overflow(Value**, int32_t) {
    note_id();
    volatile int least = INT_MIN;
    volatile int minus_one = -1;
    divide(least, minus_one);
    return value_null();
}

Value* overflow_stack(Value**, int32_t) {
    note_id();
    recurse(0);
    return value_null();
}

Value* throw_exception(Value**, int32_t) {
    note_id();
    throw std::runtime_error("thrown inside a coroutine");
}

Value* illegal_instruction(Value**, int32_t) {
    note_id();
    __builtin_trap();
}

struct CrashCase {
    const char* name;
    Thunk fn;
    const char* code;
    const char* other_code;  // also right, or null
};

const CrashCase kCases[] = {
    {"null dereference", null_dereference, "0xC0000005", nullptr},
    {"integer division by zero", divide_by_zero, "0xC0000094", nullptr},
    // Windows says integer overflow; Linux and Wine report it as a division
    // by zero.
    {"INT_MIN / -1", divide_overflow, "0xC0000095", "0xC0000094"},
    {"stack overflow", overflow_stack, "0xC00000FD", nullptr},
    {"illegal instruction", illegal_instruction, "0xC000001D", nullptr},
    {"C++ exception", throw_exception, "0xE06D7363", nullptr},
};

size_t crash_lines(const std::string& out) {
    size_t lines = 0;
    for (size_t at = out.find("CRASH in coroutine "); at != std::string::npos;
         at = out.find("CRASH in coroutine ", at + 1))
        ++lines;
    return lines;
}

TEST(CrashContainment, EachKindPrintsItsLineWhileHealthyCoroutinesFinish) {
    for (const CrashCase& k : kCases) {
        SCOPED_TRACE(k.name);
        SchedulerReset reset;
        scheduler_set_worker_count(2);
        g_healthy = 0;
        FunctionValue ok(healthy);
        FunctionValue bad(k.fn);
        coroutine_spawn(ok.v, nullptr, 0);  // starts the scheduler
        ASSERT_TRUE(wait_until([] { return scheduler_active() == 0; }));
        const int64_t active_before = scheduler_active();
        testing::internal::CaptureStderr();
        for (int i = 0; i < 10; ++i) coroutine_spawn(ok.v, nullptr, 0);
        coroutine_spawn(bad.v, nullptr, 0);
        for (int i = 0; i < 10; ++i) coroutine_spawn(ok.v, nullptr, 0);
        // A second crash on the same workers is contained as well.
        coroutine_spawn(bad.v, nullptr, 0);
        coroutine_spawn(bad.v, nullptr, 0);
        for (int i = 0; i < 10; ++i) coroutine_spawn(ok.v, nullptr, 0);
        const bool drained = wait_until([&] { return scheduler_active() == active_before; });
        const std::string out = testing::internal::GetCapturedStderr();
        ASSERT_TRUE(drained);
        EXPECT_EQ(31, g_healthy.load());
        const std::string line = "CRASH in coroutine " + std::to_string(g_crash_id.load()) + "! Exception code: ";
        const bool found = out.find(line + k.code + "\n") != std::string::npos ||
                           (k.other_code && out.find(line + k.other_code + "\n") != std::string::npos);
        EXPECT_TRUE(found) << out;
        EXPECT_EQ(3u, crash_lines(out)) << out;
    }
}

// Crashes of every kind, many at once on two workers, among healthy
// coroutines.
TEST(CrashContainment, AThousandCoroutinesOnTwoWorkersWithThreeQuartersCrashing) {
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer keeps its own "inside a signal handler" state per
    // thread and resets it on a jump out of the handler only when it saw
    // the matching sigsetjmp on that stack; crashes of different signals in
    // a row on fibers leave it behind and its runtime faults. The plain and
    // AddressSanitizer builds (and Windows) run this test.
    GTEST_SKIP() << "ThreadSanitizer does not follow jumps out of signal handlers on fibers";
#endif
    SchedulerReset reset;
    scheduler_set_worker_count(2);
    g_healthy = 0;
    FunctionValue ok(healthy);
    FunctionValue kinds[] = {FunctionValue(null_dereference), FunctionValue(divide_by_zero),
                             FunctionValue(overflow_stack)};
    testing::internal::CaptureStderr();
    for (int i = 0; i < 1000; ++i) coroutine_spawn(i % 4 == 3 ? ok.v : kinds[i % 4].v, nullptr, 0);
    const bool drained = wait_until([] { return scheduler_spawned() == 1000 && scheduler_active() == 0; });
    const std::string out = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(drained);
    EXPECT_EQ(250, g_healthy.load());
    EXPECT_EQ(750u, crash_lines(out));
}

std::atomic<bool> g_env_clear{false};
std::atomic<int32_t> g_try_depth{-1};
Value* crash_with_handlers(Value**, int32_t) {
    static char buffers[3][512];
    for (auto& b : buffers) try_push(b);  // never popped: the crash cuts them off
    store_through(nullptr);
    return value_null();
}
Value* look_at_worker_state(Value**, int32_t) {
    ThreadState* ts = thread_state();
    g_env_clear = ts->closure_captures == nullptr && ts->closure_capture_count == 0;
    g_try_depth = ts->try_count;
    return value_null();
}

TEST(CrashContainment, ACrashedClosureLeavesTheWorkerStateClean) {
    SchedulerReset reset;
    scheduler_set_worker_count(1);  // both on the same worker
    Value* captured[1] = {value_float(4.0)};
    StackClosure closure(crash_with_handlers, captured, 1);
    FunctionValue after(look_at_worker_state);
    testing::internal::CaptureStderr();
    coroutine_spawn(&closure.v, nullptr, 0);
    coroutine_spawn(after.v, nullptr, 0);
    scheduler_shutdown();
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, out.find("! Exception code: 0xC0000005\n")) << out;
    EXPECT_TRUE(g_env_clear.load());  // no pointer to the released captures
    EXPECT_EQ(0, g_try_depth.load());
    EXPECT_EQ(1, captured[0]->refcount.load());
    value_release(captured[0]);
}

}  // namespace
