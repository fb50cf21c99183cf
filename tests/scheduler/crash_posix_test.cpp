// Crash containment on Linux: the exception code of each signal, and faults
// that are not contained (each in a forked child).

#include <unistd.h>
#include <csignal>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "crash_support.h"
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
