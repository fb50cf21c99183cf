// Crash containment: faults and exceptions inside a coroutine end that
// coroutine with one line; faults elsewhere are not swallowed.

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "scheduler/crash_guard.h"
#include "support.h"

namespace {

// The sanitizers install their own fault handlers before ours: a fault we
// do not contain goes to that handler, which ends the process with its
// report and its own status instead of the signal.
#if defined(__SANITIZE_ADDRESS__)
#define UNCONTAINED_FAULT_END testing::ExitedWithCode(1)
#define UNCONTAINED_FAULT_TEXT "AddressSanitizer: SEGV"
#elif defined(__SANITIZE_THREAD__)
#define UNCONTAINED_FAULT_END testing::ExitedWithCode(66)
#define UNCONTAINED_FAULT_TEXT "ThreadSanitizer: SEGV"
#else
#define UNCONTAINED_FAULT_END testing::KilledBySignal(SIGSEGV)
#define UNCONTAINED_FAULT_TEXT ""
#endif

std::atomic<int> g_healthy{0};
std::atomic<int32_t> g_crash_id{0};

Value* healthy(Value**, int32_t) {
    g_healthy.fetch_add(1);
    return value_null();
}

void note_id() { g_crash_id = thread_state()->current_coroutine->id; }

// The faults are made in assembly so that UBSan's own checks (null pointer,
// division by zero) do not report them first: the processor raises them.
__attribute__((noinline)) void store_through(void* p) { asm volatile("movl $1, (%0)" : : "r"(p) : "memory"); }

__attribute__((noinline)) int divide(int x, int y) {
    int q;
    asm volatile("cltd\n\tidivl %2" : "=a"(q) : "a"(x), "r"(y) : "rdx");
    return q;
}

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
};

const CrashCase kCases[] = {
    {"null dereference", null_dereference, "0xC0000005"}, {"integer division by zero", divide_by_zero, "0xC0000094"},
    {"stack overflow", overflow_stack, "0xC00000FD"},     {"illegal instruction", illegal_instruction, "0xC000001D"},
    {"C++ exception", throw_exception, "0xE06D7363"},
};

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
        const std::string line =
            "CRASH in coroutine " + std::to_string(g_crash_id.load()) + "! Exception code: " + k.code + "\n";
        EXPECT_NE(std::string::npos, out.find(line)) << out;
        size_t lines = 0;
        for (size_t at = out.find("CRASH in coroutine "); at != std::string::npos;
             at = out.find("CRASH in coroutine ", at + 1))
            ++lines;
        EXPECT_EQ(3u, lines) << out;
    }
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
    ClosureData data{crash_with_handlers, captured, 1};
    Value closure;
    closure.type = VT_CLOSURE;
    closure.refcount.store(kImmortalRefcount);
    closure.payload.closure = &data;
    closure.text_kind = 0;
    FunctionValue after(look_at_worker_state);
    testing::internal::CaptureStderr();
    coroutine_spawn(&closure, nullptr, 0);
    coroutine_spawn(after.v, nullptr, 0);
    runtime_shutdown();
    const std::string out = testing::internal::GetCapturedStderr();
    EXPECT_NE(std::string::npos, out.find("! Exception code: 0xC0000005\n")) << out;
    EXPECT_TRUE(g_env_clear.load());  // no pointer to the released captures
    EXPECT_EQ(0, g_try_depth.load());
    EXPECT_EQ(1, captured[0]->refcount.load());
    value_release(captured[0]);
}

TEST(CrashContainment, ExceptionCodesFollowTheSignal) {
    const char stack[3 * 4096] = {};
    CrashGuard guard;
    guard.guard_low = stack;
    guard.stack_low = stack + 4096;
    struct Row {
        int signo;
        int si_code;
        const void* addr;
        unsigned long expected;
    } rows[] = {
        {SIGSEGV, SEGV_MAPERR, nullptr, kCodeAccessViolation},
        {SIGSEGV, SEGV_ACCERR, stack + 100, kCodeStackOverflow},
        {SIGSEGV, SEGV_ACCERR, stack + 5000, kCodeAccessViolation},
        {SIGFPE, FPE_INTDIV, nullptr, kCodeIntDivideByZero},
        {SIGFPE, FPE_INTOVF, nullptr, kCodeIntOverflow},
        {SIGFPE, FPE_FLTDIV, nullptr, kCodeFltDivideByZero},
        {SIGFPE, FPE_FLTINV, nullptr, kCodeFltInvalid},
        {SIGILL, ILL_ILLOPN, nullptr, kCodeIllegalInstruction},
        {SIGILL, ILL_PRVOPC, nullptr, kCodePrivilegedInstruction},
        {SIGBUS, BUS_ADRERR, nullptr, kCodeInPageError},
        {SIGBUS, BUS_ADRALN, nullptr, kCodeMisalignment},
    };
    for (const Row& r : rows) {
        siginfo_t info = {};
        info.si_signo = r.signo;
        info.si_code = r.si_code;
        info.si_addr = const_cast<void*>(r.addr);
        EXPECT_EQ(r.expected, crash_code_for(r.signo, &info, nullptr, &guard))
            << "signal " << r.signo << " code " << r.si_code;
    }
    EXPECT_EQ(0xC0000005ul, kCodeAccessViolation);
    EXPECT_EQ(0xC0000094ul, kCodeIntDivideByZero);
    EXPECT_EQ(0xC000001Dul, kCodeIllegalInstruction);
    EXPECT_EQ(0xE06D7363ul, kCodeCppException);
}

// ----- faults that are not contained (each in a child process) -----

void start_scheduler_with_one_run() {
    g_healthy = 0;
    static FunctionValue ok(healthy);
    coroutine_spawn(ok.v, nullptr, 0);
    wait_until([] { return g_healthy.load() == 1; });
}

void fault_on_this_thread() { store_through(nullptr); }

Value* fault_inside_scheduler_code(Value**, int32_t) {
    SchedulerBusy busy;  // as if a queue lock were held
    fault_on_this_thread();
    return value_null();
}

void previous_handler(int) {
    const char msg[] = "previous handler\n";
    ssize_t n = write(2, msg, sizeof msg - 1);
    (void)n;
    _exit(42);
}

class CrashDeathTest : public testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(CrashDeathTest, FaultOutsideACoroutineGetsTheDefaultAction) {
    EXPECT_EXIT(
        {
            start_scheduler_with_one_run();
            fault_on_this_thread();
        },
        UNCONTAINED_FAULT_END, UNCONTAINED_FAULT_TEXT);
}

TEST_F(CrashDeathTest, FaultOutsideACoroutineGoesToTheHandlerInstalledBefore) {
    EXPECT_EXIT(
        {
            signal(SIGSEGV, previous_handler);
            start_scheduler_with_one_run();
            fault_on_this_thread();
        },
        testing::ExitedWithCode(42), "previous handler");
}

TEST_F(CrashDeathTest, FaultWhileTheSchedulerIsBusyIsNotContained) {
    EXPECT_EXIT(
        {
            start_scheduler_with_one_run();
            FunctionValue bad(fault_inside_scheduler_code);
            coroutine_spawn(bad.v, nullptr, 0);
            wait_until([] { return false; });
        },
        UNCONTAINED_FAULT_END, UNCONTAINED_FAULT_TEXT);
}

}  // namespace
