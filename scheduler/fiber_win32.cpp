// Fibers on Windows, over CreateFiberEx / ConvertThreadToFiberEx /
// SwitchToFiber / DeleteFiber.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>

#include "scheduler/fiber.h"

namespace {

std::atomic<size_t> g_live{0};
// The reason of the last failed attach on this thread (GetLastError would
// be overwritten by the calls on the way to the report).
thread_local unsigned long t_attach_error = 0;

// Default MXCSR controls (all exceptions masked, round to nearest, no flush
// to zero) and x87 control word (all exceptions masked, extended precision,
// round to nearest).
constexpr uint32_t kInitialMxcsr = 0x1F80;
constexpr uint16_t kInitialX87Control = 0x037F;
// The MXCSR status flags, which a new fiber keeps from the fiber that
// switched to it.
constexpr uint32_t kMxcsrStatusFlags = 0x3F;

void WINAPI fiber_entry(void* param) {
    uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    mxcsr = kInitialMxcsr | (mxcsr & kMxcsrStatusFlags);
    uint16_t x87 = kInitialX87Control;
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
    asm volatile("fldcw %0" : : "m"(x87));
    auto* f = static_cast<Fiber*>(param);
    f->start(f->arg);
    // A fiber's routine ends with fiber_exit; falling off its end would end
    // the thread.
    std::abort();
}

}  // namespace

void fiber_init(Fiber* f, void (*start)(void*), void* arg) {
    f->handle = nullptr;
    f->start = start;
    f->arg = arg;
    f->magic = kFiberMagic;
    f->is_thread = 0;
    f->armed_guard = nullptr;
}

bool fiber_attach_stack(Fiber* f) {
    f->handle = CreateFiberEx(kFiberStackSize, kFiberStackSize, FIBER_FLAG_FLOAT_SWITCH, fiber_entry, f);
    if (!f->handle) {
        t_attach_error = GetLastError();
        return false;
    }
    g_live.fetch_add(1, std::memory_order_relaxed);
    return true;
}

unsigned long fiber_error_code() { return t_attach_error; }

void fiber_detach_stack(Fiber* f) {
    if (!f->handle) return;
    DeleteFiber(f->handle);
    f->handle = nullptr;
    g_live.fetch_sub(1, std::memory_order_relaxed);
}

void fiber_init_thread(Fiber* f) {
    fiber_init(f, nullptr, nullptr);
    f->is_thread = 1;
    f->handle = ConvertThreadToFiberEx(f, FIBER_FLAG_FLOAT_SWITCH);
    // A thread that is a fiber already belongs to somebody else's scheme:
    // nothing can switch back to it here.
    if (!f->handle) f->magic = 0;
}

void fiber_release_thread(Fiber* f) {
    if (f->handle) ConvertFiberToThread();
    f->handle = nullptr;
    f->magic = 0;
}

// The floating-point control state (rounding, precision, exception masks)
// belongs to each fiber. FIBER_FLAG_FLOAT_SWITCH asks Windows for that, but
// Wine's SwitchToFiber does not do it (seen with Wine 8.0), so the switch
// keeps it itself: saved here on the way out, put back on the way in.
void fiber_switch(Fiber* from, Fiber* to) {
    (void)from;  // the system knows the running fiber
    uint32_t mxcsr;
    uint16_t x87;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    asm volatile("fnstcw %0" : "=m"(x87));
    SwitchToFiber(to->handle);
    asm volatile("ldmxcsr %0" : : "m"(mxcsr));
    asm volatile("fldcw %0" : : "m"(x87));
}

void fiber_exit(Fiber* from, Fiber* to) {
    (void)from;
    SwitchToFiber(to->handle);
    std::abort();  // a finished fiber is never resumed
}

Fiber* fiber_current() {
    if (!IsThreadAFiber()) return nullptr;
    // GetFiberData(), read the way winnt.h does (the running fiber's handle
    // at gs:0x20 in the thread's information block, its parameter the first
    // word there), without the header's inline that GCC 12 warns about.
    void* current;
    asm volatile("movq %%gs:0x20, %0" : "=r"(current));
    return current ? *static_cast<Fiber**>(current) : nullptr;
}

// No stacks are kept: the system makes and frees them.
void fiber_stack_cache_flush() {}

size_t fiber_stacks_mapped() { return g_live.load(std::memory_order_relaxed); }
