// Fibers on Linux: a context of our own (saved stack pointer, callee-saved
// registers, MXCSR and the x87 control word) on a 64 KiB stack taken from
// mmap with an inaccessible guard page below it. Stacks are pooled, so
// starting a fiber in steady state makes no system call and touches no fresh
// page. Included through scheduler/fiber.h.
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

// Usable bytes of a fiber stack, the bookkeeping at its top included.
constexpr size_t kFiberStackSize = 65536;
// Stacks kept for reuse; more are unmapped when they come back.
constexpr size_t kFiberStackPoolMax = 4096;

extern "C" void tarv_fiber_switch(void** save_sp, void* next_sp);

inline bool fiber_has_stack(const Fiber* f) { return f->stack != nullptr; }

// Lowest usable byte of the fiber's stack and the guard page below it
// ([guard, low)); null for fibers without a stack of ours.
const char* fiber_stack_low(const Fiber* f);
const char* fiber_stack_guard(const Fiber* f);

// Stacks waiting in the shared pool.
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
