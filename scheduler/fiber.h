// Fibers: the contexts Coroutines run on, one file per platform behind this
// header (fiber_posix.h with fiber_posix.cpp and the switch in assembly;
// fiber_win32.h with fiber_win32.cpp over the Windows fibers).
//
// A Fiber is created without a stack (fiber_init, a few stores); the stack
// is attached just before the fiber first runs and is given up when the
// fiber is done. Fibers never nest: a fiber switches back to the fiber that
// switched to it. Stacks are 64 KiB: deep recursion is not supported.
//
// Floating-point state: each fiber keeps its own MXCSR (rounding, exception
// masks, flush to zero, status flags) and x87 control word across switches,
// so a fiber never runs with another one's rounding or masks. A new fiber
// starts with the default controls (round to nearest, every exception
// masked, no flush to zero, x87 extended precision) and the MXCSR status
// flags in force when it is first switched to: flags only record what
// happened, and keeping them spares the first switch a change of MXCSR,
// which some processors take tens of nanoseconds for.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr uint32_t kFiberMagic = 0x46494245u;  // "FIBE"

#ifdef _WIN32
#include "scheduler/fiber_win32.h"
#else
#include "scheduler/fiber_posix.h"
#endif

// A fiber that will run start(arg) on its first switch. No stack yet.
void fiber_init(Fiber* f, void (*start)(void*), void* arg);
// Gives the fiber its stack and prepares the first entry. Returns false
// when no stack can be had; fiber_error_code() then tells the system's
// reason.
bool fiber_attach_stack(Fiber* f);
unsigned long fiber_error_code();
// Gives the stack up. The fiber must not be running.
void fiber_detach_stack(Fiber* f);
// Makes f stand for the calling thread on its own stack.
void fiber_init_thread(Fiber* f);
void fiber_release_thread(Fiber* f);

inline bool fiber_is_valid(const Fiber* f) { return f && f->magic == kFiberMagic; }

// The last switch out of a finished fiber; its stack may be given up as soon
// as `to` runs.
[[noreturn]] void fiber_exit(Fiber* from, Fiber* to);

// A worker that ends hands what it kept for its next fibers back.
void fiber_stack_cache_flush();
// Fiber stacks that exist now (in use or kept for reuse).
size_t fiber_stacks_mapped();
