// Crash containment on Windows: faults that are not contained go on to the
// next handler or end the process with their exception code. Each runs in
// a death test's child process, which runs the test again from its start.

#include <windows.h>

#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "crash_support.h"
#include "scheduler/crash_guard.h"
#include "support.h"

namespace {

// A handler of somebody else in the same process, installed before the
// scheduler's.
LONG CALLBACK next_handler(EXCEPTION_POINTERS* ep) {
    char line[64];
    const int n = std::snprintf(line, sizeof line, "next handler 0x%08lX\n",
                                static_cast<unsigned long>(ep->ExceptionRecord->ExceptionCode));
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_ERROR_HANDLE), line, static_cast<DWORD>(n), &written, nullptr);
    ExitProcess(42);
}

TEST(CrashDeathTest, FaultOutsideACoroutineGoesOnToTheNextHandler) {
    EXPECT_EXIT(
        {
            AddVectoredExceptionHandler(1, next_handler);
            start_scheduler_with_one_run();
            fault_on_this_thread();
        },
        testing::ExitedWithCode(42), "next handler 0xC0000005");
}

TEST(CrashDeathTest, FaultWhileTheSchedulerIsBusyIsNotContained) {
    EXPECT_EXIT(
        {
            AddVectoredExceptionHandler(1, next_handler);
            start_scheduler_with_one_run();
            FunctionValue bad(fault_inside_scheduler_code);
            coroutine_spawn(bad.v, nullptr, 0);
            wait_until([] { return false; });
        },
        testing::ExitedWithCode(42), "next handler 0xC0000005");
}

// With no other handler the process ends with the fault's code. (Wine
// starts its debugger on the way, which prints and goes.)
TEST(CrashDeathTest, FaultOutsideACoroutineWithNoOtherHandlerEndsTheProcess) {
    EXPECT_EXIT(
        {
            start_scheduler_with_one_run();
            fault_on_this_thread();
        },
        testing::ExitedWithCode(static_cast<int>(0xC0000005u)), "");
}

}  // namespace
