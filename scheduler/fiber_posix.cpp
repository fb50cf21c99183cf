// Fiber stacks and the first entry of a fiber.

#include "scheduler/fiber.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>

#include "scheduler/spin_lock.h"

#if defined(TARV_FIBER_ASAN)
#include <sanitizer/asan_interface.h>
#endif

extern "C" void tarv_fiber_trampoline();

// Lives at the top of its own mapping, above the usable stack.
struct alignas(64) FiberStack {
    FiberStack* next;  // pool link
    char* map_base;    // start of the mapping (the guard page)
    size_t map_size;
    char* low;   // lowest usable byte
    char* high;  // one past the highest usable byte (this record)
};

namespace {

constexpr size_t kGuardSize = 4096;
constexpr int kThreadCacheMax = 2;

// A new fiber's float slot: the default MXCSR controls (all exceptions
// masked, round to nearest, no flush to zero) and x87 control word (all
// exceptions masked, extended precision, round to nearest), with the
// new-fiber mark in the top byte. The switch into it keeps the status flags
// in force (fiber_switch_x86_64.S).
constexpr uint64_t kNewFiberFloatSlot = 0x1F80ull | (0x037Full << 32) | (1ull << 56);

// The shared pool is trivially destructible so that threads ending during
// process exit can still hand their stacks back.
struct StackPool {
    SpinLock lock;
    FiberStack* head;
    size_t count;
};
StackPool g_pool;
std::atomic<size_t> g_mapped{0};

struct ThreadCache {
    FiberStack* head = nullptr;
    int count = 0;
    ~ThreadCache() { fiber_stack_cache_flush(); }
};
thread_local ThreadCache t_cache;

FiberStack* stack_map() {
    const size_t map_size = kGuardSize + kFiberStackSize;
    void* p =
        mmap(nullptr, map_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK | MAP_NORESERVE, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    char* base = static_cast<char*>(p);
    if (mprotect(base, kGuardSize, PROT_NONE) != 0) {
        const int err = errno;
        munmap(base, map_size);
        errno = err;
        return nullptr;
    }
    auto* st = reinterpret_cast<FiberStack*>(base + map_size - sizeof(FiberStack));
    st->next = nullptr;
    st->map_base = base;
    st->map_size = map_size;
    st->low = base + kGuardSize;
    st->high = reinterpret_cast<char*>(st);
    g_mapped.fetch_add(1, std::memory_order_relaxed);
    return st;
}

void stack_unmap(FiberStack* st) {
    munmap(st->map_base, st->map_size);
    g_mapped.fetch_sub(1, std::memory_order_relaxed);
}

FiberStack* stack_acquire() {
    ThreadCache& tc = t_cache;
    if (tc.head) {
        FiberStack* st = tc.head;
        tc.head = st->next;
        --tc.count;
        return st;
    }
    g_pool.lock.lock();
    FiberStack* st = g_pool.head;
    if (st) {
        g_pool.head = st->next;
        --g_pool.count;
    }
    g_pool.lock.unlock();
    if (st) return st;
    return stack_map();
}

// Into the shared pool while it has room, else back to the system.
void pool_put(FiberStack* st) {
    g_pool.lock.lock();
    const bool keep = g_pool.count < kFiberStackPoolMax;
    if (keep) {
        st->next = g_pool.head;
        g_pool.head = st;
        ++g_pool.count;
    }
    g_pool.lock.unlock();
    if (!keep) stack_unmap(st);
}

void stack_release(FiberStack* st) {
    ThreadCache& tc = t_cache;
    if (tc.count < kThreadCacheMax) {
        st->next = tc.head;
        tc.head = st;
        ++tc.count;
        return;
    }
    pool_put(st);
}

// First C++ code on a new fiber.
[[noreturn]] void fiber_main(Fiber* f) {
#if defined(TARV_FIBER_ASAN)
    __sanitizer_finish_switch_fiber(nullptr, nullptr, nullptr);
#endif
    f->start(f->arg);
    // A fiber's routine ends with fiber_exit; falling off its end has no
    // context to return to.
    std::abort();
}

}  // namespace

void fiber_init(Fiber* f, void (*start)(void*), void* arg) {
    f->sp = nullptr;
    f->stack = nullptr;
    f->start = start;
    f->arg = arg;
    f->magic = kFiberMagic;
    f->is_thread = 0;
    f->asan_fake_stack = nullptr;
    f->asan_bottom = nullptr;
    f->asan_size = 0;
    f->tsan_fiber = nullptr;
}

bool fiber_attach_stack(Fiber* f) {
    FiberStack* st = stack_acquire();
    if (!st) return false;
    f->stack = st;
#if defined(TARV_FIBER_ASAN)
    // A fiber that ended in a contained crash may have left poisoned frames.
    __asan_unpoison_memory_region(st->low, static_cast<size_t>(st->high - st->low));
#endif
    const uintptr_t top = reinterpret_cast<uintptr_t>(st->high) & ~uintptr_t{15};
    void** frame = reinterpret_cast<void**>(top - 8 * sizeof(void*));
    frame[0] = reinterpret_cast<void*>(kNewFiberFloatSlot);
    frame[1] = nullptr;                               // r15
    frame[2] = nullptr;                               // r14
    frame[3] = reinterpret_cast<void*>(&fiber_main);  // r13: entry
    frame[4] = f;                                     // r12: its argument
    frame[5] = nullptr;                               // rbx
    frame[6] = nullptr;                               // rbp
    frame[7] = reinterpret_cast<void*>(&tarv_fiber_trampoline);
    f->sp = frame;
    f->asan_fake_stack = nullptr;
    f->asan_bottom = st->low;
    f->asan_size = static_cast<size_t>(st->high - st->low);
#if defined(TARV_FIBER_TSAN)
    f->tsan_fiber = __tsan_create_fiber(0);
#endif
    return true;
}

void fiber_detach_stack(Fiber* f) {
    if (!f->stack) return;
#if defined(TARV_FIBER_TSAN)
    if (f->tsan_fiber) __tsan_destroy_fiber(f->tsan_fiber);
    f->tsan_fiber = nullptr;
#endif
    stack_release(f->stack);
    f->stack = nullptr;
    f->sp = nullptr;
}

void fiber_init_thread(Fiber* f) {
    fiber_init(f, nullptr, nullptr);
    f->is_thread = 1;
#if defined(TARV_FIBER_ASAN)
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        size_t size = 0;
        pthread_attr_getstack(&attr, &addr, &size);
        f->asan_bottom = addr;
        f->asan_size = size;
        pthread_attr_destroy(&attr);
    }
#endif
#if defined(TARV_FIBER_TSAN)
    f->tsan_fiber = __tsan_get_current_fiber();
#endif
}

void fiber_release_thread(Fiber* f) { f->magic = 0; }

const char* fiber_stack_low(const Fiber* f) { return (f && f->stack) ? f->stack->low : nullptr; }

const char* fiber_stack_guard(const Fiber* f) { return (f && f->stack) ? f->stack->map_base : nullptr; }

void fiber_exit(Fiber* from, Fiber* to) {
#if defined(TARV_FIBER_ASAN)
    __sanitizer_start_switch_fiber(nullptr, to->asan_bottom, to->asan_size);
#endif
#if defined(TARV_FIBER_TSAN)
    __tsan_switch_to_fiber(to->tsan_fiber, 0);
#endif
    tarv_fiber_switch(&from->sp, to->sp);
    __builtin_unreachable();
}

void fiber_stack_cache_flush() {
    ThreadCache& tc = t_cache;
    while (tc.head) {
        FiberStack* st = tc.head;
        tc.head = st->next;
        --tc.count;
        pool_put(st);
    }
}

size_t fiber_stacks_mapped() { return g_mapped.load(std::memory_order_relaxed); }

size_t fiber_stack_pool_size() {
    g_pool.lock.lock();
    const size_t n = g_pool.count;
    g_pool.lock.unlock();
    return n;
}

unsigned long fiber_error_code() { return static_cast<unsigned long>(errno); }
