// Crash containment for coroutines. While a coroutine's function runs, a
// CrashGuard is armed for it: a fault there (an access violation, a
// division by zero, an illegal instruction, a stack overflow, raised by the
// processor) comes back to the guard with its Windows exception code, and
// the coroutine ends. Every other fault is not ours: it goes on to the
// handler that was installed before ours, or gets the default action.
//
// One file per platform behind this header: crash_guard_posix.h/.cpp
// (signal handlers on an alternate stack, a jump back to the guard),
// crash_guard_win32.h/.cpp (a vectored exception handler that sends the
// faulting fiber to a recovery function, which jumps back to the guard).
#pragma once

#include <cstddef>

#include "scheduler/fiber.h"

// Windows exception codes printed for contained crashes.
constexpr unsigned long kCodeAccessViolation = 0xC0000005ul;
constexpr unsigned long kCodeInPageError = 0xC0000006ul;
constexpr unsigned long kCodeMisalignment = 0x80000002ul;
constexpr unsigned long kCodeIllegalInstruction = 0xC000001Dul;
constexpr unsigned long kCodePrivilegedInstruction = 0xC0000096ul;
constexpr unsigned long kCodeIntDivideByZero = 0xC0000094ul;
constexpr unsigned long kCodeIntOverflow = 0xC0000095ul;
constexpr unsigned long kCodeFltDivideByZero = 0xC000008Eul;
constexpr unsigned long kCodeFltInexact = 0xC000008Ful;
constexpr unsigned long kCodeFltInvalid = 0xC0000090ul;
constexpr unsigned long kCodeFltOverflow = 0xC0000091ul;
constexpr unsigned long kCodeFltUnderflow = 0xC0000093ul;
constexpr unsigned long kCodeStackOverflow = 0xC00000FDul;
constexpr unsigned long kCodeCppException = 0xE06D7363ul;

// The platform's CrashGuard (the place to come back to and the code of the
// fault), CrashThread (what a worker thread needs while it runs coroutines)
// and crash_guard_catch(g): like setjmp, 0 when the guard is set up, non-zero
// when a fault came back to it.
#ifdef _WIN32
#include "scheduler/crash_guard_win32.h"
#else
#include "scheduler/crash_guard_posix.h"
#endif

// Installs the process's handlers, once.
void crash_handlers_install();

// A worker thread enters before it runs coroutines and leaves before it
// ends.
bool crash_thread_enter(CrashThread* t);
void crash_thread_leave(CrashThread* t);

// Readies a guard for a coroutine running on fiber f.
void crash_guard_prepare(CrashGuard* g, const Fiber* f);
// Arms the guard for a coroutine's function (after crash_guard_catch), and
// takes it down again when the function has returned or thrown.
void crash_guard_arm(CrashGuard* g);
void crash_guard_disarm();
// After coming back from a fault.
void crash_guard_landed(const CrashGuard* g);

// Marks scheduler code (a lock held, the allocator entered): a fault inside
// is never contained, even when a coroutine on this thread is guarded.
void crash_busy_enter();
void crash_busy_leave();
class SchedulerBusy {
public:
    SchedulerBusy() noexcept { crash_busy_enter(); }
    ~SchedulerBusy() { crash_busy_leave(); }
    SchedulerBusy(const SchedulerBusy&) = delete;
    SchedulerBusy& operator=(const SchedulerBusy&) = delete;
};
