// Fibers: a context of our own (saved stack pointer, callee-saved registers
// and the floating-point control state) on a 64 KiB stack taken from mmap
// with an inaccessible guard page below it. Stacks are pooled, so starting a
// fiber in steady state makes no system call and touches no fresh page.
//
// A Fiber is created without a stack (fiber_init, a few stores); the stack
// is attached just before the fiber first runs and goes back to the pool when
// the fiber is done. Fibers never nest: a fiber switches back to the fiber
// that switched to it.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(TARV_ASAN) || defined(__SANITIZE_ADDRESS__)
#define TARV_FIBER_ASAN 1
#include <sanitizer/common_interface_defs.h>
#endif
#if defined(TARV_TSAN) || defined(__SANITIZE_THREAD__)
#define TARV_FIBER_TSAN 1
#include <sanitizer/tsan_interface.h>
#endif

#if !defined(__x86_64__)
#error "the fiber switch is written for x86-64 only"
#endif

struct FiberStack;

struct Fiber {
    void* sp;           // saved stack pointer while the fiber is switched out
    FiberStack* stack;  // null for a thread's own fiber and before the first start
    void (*start)(void*);
    void* arg;
    uint32_t magic;      // kFiberMagic while the record is usable
    uint32_t is_thread;  // 1: the fiber a thread was converted into
    // Sanitizer bookkeeping (unused in plain builds).
    void* asan_fake_stack;
    const void* asan_bottom;
    size_t asan_size;
    void* tsan_fiber;
};

constexpr uint32_t kFiberMagic = 0x46494245u;  // "FIBE"
// Usable bytes of a fiber stack, the bookkeeping at its top included.
constexpr size_t kFiberStackSize = 65536;
// Stacks kept for reuse; more are unmapped when they come back.
constexpr size_t kFiberStackPoolMax = 4096;

extern "C" void tarv_fiber_switch(void** save_sp, void* next_sp);

// A fiber that will run start(arg) on its first switch. No stack yet.
void fiber_init(Fiber* f, void (*start)(void*), void* arg);
// Takes a stack from the pool (or maps a new one) and prepares the first
// entry. Returns false with errno set when no stack can be had.
bool fiber_attach_stack(Fiber* f);
// Gives the stack back to the pool. The fiber must not be running.
void fiber_detach_stack(Fiber* f);
// Makes f stand for the calling thread on its own stack.
void fiber_init_thread(Fiber* f);
void fiber_release_thread(Fiber* f);

inline bool fiber_is_valid(const Fiber* f) { return f && f->magic == kFiberMagic; }

// Lowest usable byte of the fiber's stack and the guard page below it
// ([guard, low)); null for fibers without a stack of ours.
const char* fiber_stack_low(const Fiber* f);
const char* fiber_stack_guard(const Fiber* f);

// Returns the calling thread's cached stacks to the shared pool (a worker
// calls it before it ends).
void fiber_stack_cache_flush();
// Stacks mapped so far, and stacks waiting in the shared pool.
size_t fiber_stacks_mapped();
size_t fiber_stack_pool_size();

// Saves the running context into from and continues to.
inline void fiber_switch(Fiber* from, Fiber* to) {
#if defined(TARV_FIBER_ASAN)
    __sanitizer_start_switch_fiber(&from->asan_fake_stack, to->asan_bottom, to->asan_size);
#endif
#if defined(TARV_FIBER_TSAN)
    __tsan_switch_to_fiber(to->tsan_fiber, 0);
#endif
    tarv_fiber_switch(&from->sp, to->sp);
#if defined(TARV_FIBER_ASAN)
    __sanitizer_finish_switch_fiber(from->asan_fake_stack, nullptr, nullptr);
#endif
}

// The last switch out of a finished fiber; its stack may be reused as soon
// as `to` runs.
[[noreturn]] void fiber_exit(Fiber* from, Fiber* to);
