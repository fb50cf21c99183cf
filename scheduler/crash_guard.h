// Crash containment for coroutines. While a coroutine's function runs, its
// worker has a CrashGuard armed: a fault there (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL raised by the processor) jumps back to the guard with the matching
// Windows exception code. Every other fault is not ours: it goes to the
// handler that was installed before ours, or gets the default action.
#pragma once

#include <csetjmp>
#include <csignal>
#include <cstddef>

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

struct CrashGuard {
    sigjmp_buf env;
    const char* guard_low;  // the guard page below the coroutine's stack:
    const char* stack_low;  // [guard_low, stack_low)
    volatile unsigned long code;
    volatile int signo;
};

// Installs the handlers for the four signals, once per process.
void crash_handlers_install();

// Arms the calling thread's guard for a coroutine's function, and takes it
// down again when the function has returned or thrown.
void crash_guard_arm(CrashGuard* g);
void crash_guard_disarm();
// After the jump back from a fault: the signal is still blocked on this
// thread (the handler never returned); unblock it.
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

// The exception code for a fault. guard may be null (no stack range known).
unsigned long crash_code_for(int signo, const siginfo_t* info, const void* ucontext, const CrashGuard* guard);

// A per-thread alternate signal stack, so that a stack overflow can still be
// handled. leave() puts back whatever was installed before.
struct AltSignalStack {
    void* memory = nullptr;
    size_t size = 0;
    stack_t previous{};
    bool installed = false;
};
bool alt_signal_stack_enter(AltSignalStack* s);
void alt_signal_stack_leave(AltSignalStack* s);
