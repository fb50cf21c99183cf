// Crash containment on Windows. A vectored exception handler sees every
// fault first. When the fault is the processor's, on one of our worker
// threads, on a coroutine's fiber whose guard is armed, and no scheduler
// code is running there, the handler rewrites the faulting context: the
// stack pointer goes to a fresh frame on that fiber's own stack (below the
// frame that set the guard, so nothing still needed is overwritten) and
// execution continues in crash_recover, which jumps back to the guard.
// Everything else goes on to the next handler.
//
// The handler sees an exception before any handler of the code that raised
// it: a fault that a function called inside a coroutine would itself have
// caught (under __try) ends the coroutine all the same.

#include "scheduler/crash_guard.h"

#include <windows.h>

#include <atomic>
#include <mutex>

#include "scheduler/scheduler_internal.h"

namespace {

// Room left for the frames between the guard and the fault's recovery.
constexpr size_t kLandingGap = 1024;

// The worker threads, by id: the handler tells ours from others without
// touching thread-local storage (which may allocate on a thread's first
// use).
std::atomic<DWORD> g_workers[kMaxWorkers];

bool is_worker_thread(DWORD id) {
    for (const auto& w : g_workers)
        if (w.load(std::memory_order_relaxed) == id) return true;
    return false;
}

// > 0 while scheduler code runs on this thread. Touched by every worker
// before it runs coroutines, so that the handler's read allocates nothing.
thread_local volatile int t_busy = 0;

std::once_flag g_install_once;

bool is_processor_fault(DWORD code) {
    switch (code) {
        case EXCEPTION_ACCESS_VIOLATION:
        case EXCEPTION_IN_PAGE_ERROR:
        case EXCEPTION_DATATYPE_MISALIGNMENT:
        case EXCEPTION_ARRAY_BOUNDS_EXCEEDED:
        case EXCEPTION_ILLEGAL_INSTRUCTION:
        case EXCEPTION_PRIV_INSTRUCTION:
        case EXCEPTION_INT_DIVIDE_BY_ZERO:
        case EXCEPTION_INT_OVERFLOW:
        case EXCEPTION_FLT_DENORMAL_OPERAND:
        case EXCEPTION_FLT_DIVIDE_BY_ZERO:
        case EXCEPTION_FLT_INEXACT_RESULT:
        case EXCEPTION_FLT_INVALID_OPERATION:
        case EXCEPTION_FLT_OVERFLOW:
        case EXCEPTION_FLT_STACK_CHECK:
        case EXCEPTION_FLT_UNDERFLOW:
        case EXCEPTION_STACK_OVERFLOW:
            return true;
        default:
            return false;
    }
}

[[noreturn]] __attribute__((noinline)) void crash_recover(CrashGuard* g) { __builtin_longjmp(g->env, 1); }

LONG CALLBACK on_exception(EXCEPTION_POINTERS* ep) {
    const DWORD code = ep->ExceptionRecord->ExceptionCode;
    if (!is_processor_fault(code)) return EXCEPTION_CONTINUE_SEARCH;
    if (!is_worker_thread(GetCurrentThreadId()) || t_busy != 0) return EXCEPTION_CONTINUE_SEARCH;
    Fiber* f = fiber_current();
    if (!fiber_is_valid(f) || f->is_thread) return EXCEPTION_CONTINUE_SEARCH;
    CrashGuard* g = f->armed_guard;
    if (!g) return EXCEPTION_CONTINUE_SEARCH;
    f->armed_guard = nullptr;  // a fault on the way back is not contained again
    g->code = code;
    CONTEXT* ctx = ep->ContextRecord;
    // As on entry to a called function: the return address slot below a
    // 16-byte boundary.
    ctx->Rsp = (reinterpret_cast<DWORD64>(g->landing) & ~DWORD64{15}) - 8;
    ctx->Rip = reinterpret_cast<DWORD64>(&crash_recover);
    ctx->Rcx = reinterpret_cast<DWORD64>(g);
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace

void crash_handlers_install() {
    std::call_once(g_install_once, [] { AddVectoredExceptionHandler(1, on_exception); });
}

bool crash_thread_enter(CrashThread* t) {
    t_busy = 0;
    const DWORD id = GetCurrentThreadId();
    for (auto& w : g_workers) {
        DWORD free_slot = 0;
        if (w.compare_exchange_strong(free_slot, id)) {
            t->registered = true;
            return true;
        }
    }
    return false;
}

void crash_thread_leave(CrashThread* t) {
    if (!t->registered) return;
    const DWORD id = GetCurrentThreadId();
    for (auto& w : g_workers) {
        DWORD mine = id;
        if (w.compare_exchange_strong(mine, 0)) break;
    }
    t->registered = false;
}

void crash_guard_prepare(CrashGuard* g, const Fiber*) {
    g->landing = nullptr;
    g->code = 0;
}

// Not inlined: its own frame lies below the frame that set the guard, so
// the landing below it overwrites nothing that the jump back needs.
__attribute__((noinline)) void crash_guard_arm(CrashGuard* g) {
    g->landing = static_cast<char*>(__builtin_frame_address(0)) - kLandingGap;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (Fiber* f = fiber_current()) f->armed_guard = g;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void crash_guard_disarm() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (Fiber* f = fiber_current()) f->armed_guard = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

// Nothing is left blocked or half-done after the jump.
void crash_guard_landed(const CrashGuard*) {}

void crash_busy_enter() {
    t_busy = t_busy + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void crash_busy_leave() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    t_busy = t_busy - 1;
}
