// Crash containment on Linux: signal handlers that turn a fault inside a
// coroutine into a jump back to the coroutine's entry. Handlers run on the worker's alternate stack and
// call nothing but async-signal-safe functions.

#include "scheduler/crash_guard.h"

#include <pthread.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <atomic>
#include <cerrno>
#include <mutex>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif
#include <unistd.h>

namespace {

struct CrashThreadState {
    CrashGuard* volatile guard;  // armed guard, or null
    volatile int busy;           // > 0 while scheduler code runs
};
// Read by the signal handler: initial-exec TLS needs no allocation on first
// access.
thread_local CrashThreadState tls_crash __attribute__((tls_model("initial-exec"))) = {nullptr, 0};

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
constexpr size_t kAltStackSize = 64 * 1024;
constexpr size_t kAltGuardSize = 4096;

struct sigaction g_previous[4];
std::once_flag g_install_once;

int signal_slot(int signo) {
    for (int i = 0; i < 4; ++i)
        if (kSignals[i] == signo) return i;
    return -1;
}

// Hands a fault that is not ours on: to the handler installed before ours,
// or to the default action (the faulting instruction runs again and the
// process ends with the signal).
void pass_on(int signo, siginfo_t* info, void* ucontext) {
    const int slot = signal_slot(signo);
    const bool sent = info == nullptr || info->si_code <= 0;
    if (slot >= 0) {
        const struct sigaction& prev = g_previous[slot];
        if ((prev.sa_flags & SA_SIGINFO) && prev.sa_sigaction) {
            prev.sa_sigaction(signo, info, ucontext);
            return;
        }
        if (prev.sa_handler == SIG_IGN && sent) return;
        if (prev.sa_handler != SIG_DFL && prev.sa_handler != SIG_IGN && prev.sa_handler) {
            prev.sa_handler(signo);
            return;
        }
    }
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(signo, &dfl, nullptr);
    if (sent) raise(signo);  // delivered when this handler returns
}

void crash_handler(int signo, siginfo_t* info, void* ucontext) {
    CrashThreadState& t = tls_crash;
    CrashGuard* g = t.guard;
    // Only faults the processor raised in the guarded coroutine's own code.
    if (g && t.busy == 0 && info && info->si_code > 0) {
        g->code = crash_code_for(signo, info, ucontext, g);
        g->signo = signo;
        t.guard = nullptr;  // a fault on the way back is not contained again
        siglongjmp(g->env, 1);
    }
    pass_on(signo, info, ucontext);
}

void install() {
    for (int i = 0; i < 4; ++i) {
        struct sigaction sa = {};
        sa.sa_sigaction = crash_handler;
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&sa.sa_mask);
        sigaction(kSignals[i], &sa, &g_previous[i]);
    }
}

}  // namespace

void crash_handlers_install() { std::call_once(g_install_once, install); }

bool crash_thread_enter(CrashThread* t) { return alt_signal_stack_enter(&t->alt); }

void crash_thread_leave(CrashThread* t) { alt_signal_stack_leave(&t->alt); }

void crash_guard_prepare(CrashGuard* g, const Fiber* f) {
    g->guard_low = fiber_stack_guard(f);
    g->stack_low = fiber_stack_low(f);
    g->code = 0;
    g->signo = 0;
}

void crash_guard_arm(CrashGuard* g) {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tls_crash.guard = g;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void crash_guard_disarm() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tls_crash.guard = nullptr;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void crash_busy_enter() {
    tls_crash.busy = tls_crash.busy + 1;
    std::atomic_signal_fence(std::memory_order_seq_cst);
}

void crash_busy_leave() {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    tls_crash.busy = tls_crash.busy - 1;
}

void crash_guard_landed(const CrashGuard* g) {
#if defined(__SANITIZE_ADDRESS__)
    // The jump left from the alternate signal stack, so AddressSanitizer
    // could not clear the redzones of the abandoned frames: everything of
    // the coroutine's stack below this frame is dead now.
    const char* here = static_cast<const char*>(__builtin_frame_address(0));
    if (g->stack_low && here > g->stack_low)
        __asan_unpoison_memory_region(g->stack_low, static_cast<size_t>(here - g->stack_low));
#endif
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, g->signo);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

unsigned long crash_code_for(int signo, const siginfo_t* info, const void* ucontext, const CrashGuard* guard) {
    const int code = info ? info->si_code : 0;
    switch (signo) {
        case SIGSEGV: {
            if (guard && guard->guard_low && info) {
                const char* addr = static_cast<const char*>(info->si_addr);
                if (addr >= guard->guard_low && addr < guard->stack_low) return kCodeStackOverflow;
                // A frame larger than the guard page can step over it; the stack
                // pointer below the stack tells the same story.
                if (ucontext) {
                    const auto* uc = static_cast<const ucontext_t*>(ucontext);
                    const auto sp = reinterpret_cast<const char*>(uc->uc_mcontext.gregs[REG_RSP]);
                    if (sp < guard->stack_low && sp >= guard->guard_low - (1 << 20)) return kCodeStackOverflow;
                }
            }
            return kCodeAccessViolation;
        }
        case SIGBUS:
            return code == BUS_ADRALN ? kCodeMisalignment : kCodeInPageError;
        case SIGILL:
            return (code == ILL_PRVOPC || code == ILL_PRVREG) ? kCodePrivilegedInstruction : kCodeIllegalInstruction;
        case SIGFPE:
            switch (code) {
                case FPE_INTDIV:
                    return kCodeIntDivideByZero;
                case FPE_INTOVF:
                    return kCodeIntOverflow;
                case FPE_FLTDIV:
                    return kCodeFltDivideByZero;
                case FPE_FLTOVF:
                    return kCodeFltOverflow;
                case FPE_FLTUND:
                    return kCodeFltUnderflow;
                case FPE_FLTRES:
                    return kCodeFltInexact;
                default:
                    return kCodeFltInvalid;
            }
        default:
            return kCodeAccessViolation;
    }
}

bool alt_signal_stack_enter(AltSignalStack* s) {
    size_t size = kAltStackSize;
    const long min = sysconf(_SC_MINSIGSTKSZ);
    if (min > 0 && static_cast<size_t>(min) * 4 > size) size = static_cast<size_t>(min) * 4;
    size = (size + 4095) & ~size_t{4095};
    void* p =
        mmap(nullptr, size + kAltGuardSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (p == MAP_FAILED) return false;
    mprotect(p, kAltGuardSize, PROT_NONE);
    stack_t st = {};
    st.ss_sp = static_cast<char*>(p) + kAltGuardSize;
    st.ss_size = size;
    st.ss_flags = 0;
    if (sigaltstack(&st, &s->previous) != 0) {
        munmap(p, size + kAltGuardSize);
        return false;
    }
    s->memory = p;
    s->size = size + kAltGuardSize;
    s->installed = true;
    return true;
}

void alt_signal_stack_leave(AltSignalStack* s) {
    if (!s->installed) return;
    stack_t prev = s->previous;
    if (prev.ss_flags & SS_ONSTACK) prev.ss_flags &= ~SS_ONSTACK;
    if (prev.ss_sp == nullptr || (prev.ss_flags & SS_DISABLE)) {
        stack_t off = {};
        off.ss_flags = SS_DISABLE;
        sigaltstack(&off, nullptr);
    } else {
        sigaltstack(&prev, nullptr);
    }
    munmap(s->memory, s->size);
    s->installed = false;
}
