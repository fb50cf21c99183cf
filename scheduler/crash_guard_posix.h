// Crash containment on Linux: signal handlers for SIGSEGV, SIGBUS, SIGFPE
// and SIGILL on an alternate stack per worker, jumping back to the guard
// with siglongjmp. Included through scheduler/crash_guard.h.
#pragma once

#include <csetjmp>
#include <csignal>
#include <cstddef>

struct CrashGuard {
    sigjmp_buf env;
    const char* guard_low;  // the guard page below the coroutine's stack:
    const char* stack_low;  // [guard_low, stack_low)
    volatile unsigned long code;
    volatile int signo;
};

#define crash_guard_catch(g) sigsetjmp((g)->env, 0)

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

struct CrashThread {
    AltSignalStack alt;
};
