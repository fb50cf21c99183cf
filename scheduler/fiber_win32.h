// Fibers on Windows: the system's own (CreateFiberEx with a 64 KiB stack,
// all of it committed at once, the floating-point state switched too;
// ConvertThreadToFiberEx for a worker thread). A fiber's parameter is its
// Fiber record, so the running fiber's record is GetFiberData(). Included
// through scheduler/fiber.h.
#pragma once

#include <cstddef>
#include <cstdint>

struct CrashGuard;

struct Fiber {
    void* handle;  // the system's fiber; null before the stack is attached
    void (*start)(void*);
    void* arg;
    uint32_t magic;      // kFiberMagic while the record is usable
    uint32_t is_thread;  // 1: the fiber a thread was converted into
    // The crash guard armed for the function running on this fiber, or null
    // (crash_guard_win32.cpp). Kept per fiber, not per thread: a fiber's
    // code must not read thread-local data that a switch may leave stale.
    CrashGuard* volatile armed_guard;
};

// Stack of a fiber: reserved and committed.
constexpr size_t kFiberStackSize = 65536;

inline bool fiber_has_stack(const Fiber* f) { return f->handle != nullptr; }

// Saves the running context (the floating-point control state included)
// and continues to.
void fiber_switch(Fiber* from, Fiber* to);

// The record of the running fiber, or null when the calling thread is not
// a fiber.
Fiber* fiber_current();
