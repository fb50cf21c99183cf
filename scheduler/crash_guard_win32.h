// Crash containment on Windows: a vectored exception handler that, for a
// fault on a guarded coroutine's fiber, sends that fiber to a recovery
// function on a fresh frame of its own stack, which jumps back to the
// guard. Included through scheduler/crash_guard.h.
#pragma once

struct CrashGuard {
    void* env[5];                 // __builtin_setjmp's buffer
    char* landing;                // the recovery function's frame: below the guard's
    volatile unsigned long code;  // the exception code of the fault
};

// GCC's own setjmp: it keeps no signal mask and needs no unwinding, and a
// fault's recovery runs on the coroutine's stack anyway.
#define crash_guard_catch(g) __builtin_setjmp((g)->env)

struct CrashThread {
    bool registered = false;
};
