// The scheduler's needs on Windows: threads from _beginthreadex, a Windows
// semaphore, the processor count of GetSystemInfo and WriteFile.
#include "scheduler/platform.h"

#include <windows.h>

#include <process.h>

#include <new>

namespace tarv::sched::os {

struct Semaphore {
    HANDLE handle;
};

Semaphore* semaphore_create() {
    HANDLE h = CreateSemaphoreW(nullptr, 0, 0x7FFFFFFF, nullptr);
    if (!h) return nullptr;
    auto* s = new (std::nothrow) Semaphore{h};
    if (!s) CloseHandle(h);
    return s;
}

void semaphore_post(Semaphore* s) { ReleaseSemaphore(s->handle, 1, nullptr); }

void semaphore_wait(Semaphore* s) { WaitForSingleObject(s->handle, INFINITE); }

void semaphore_destroy(Semaphore* s) {
    CloseHandle(s->handle);
    delete s;
}

struct Thread {
    HANDLE handle;
};

namespace {

// What the new thread runs. It is the thread's own: read and freed before
// the body starts, so nothing of ours is left to a thread that outlives a
// join.
struct ThreadStart {
    void (*body)(void*);
    void* arg;
};

unsigned __stdcall thread_main(void* p) {
    const ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    start.body(start.arg);
    return 0;
}

}  // namespace

Thread* thread_start(void (*body)(void*), void* arg) {
    auto* t = new (std::nothrow) Thread{nullptr};
    auto* start = new (std::nothrow) ThreadStart{body, arg};
    // Started at once, with the default stack size.
    const uintptr_t h = t && start ? _beginthreadex(nullptr, 0, thread_main, start, 0, nullptr) : 0;
    if (h == 0) {
        delete t;
        delete start;
        return nullptr;
    }
    t->handle = reinterpret_cast<HANDLE>(h);
    return t;
}

bool thread_join_until(Thread* t, std::chrono::steady_clock::time_point deadline) {
    // One thread at a time: a wait for several handles takes at most 64.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const DWORD ms = left.count() > 0 ? static_cast<DWORD>(left.count()) : 0;
    const bool ended = WaitForSingleObject(t->handle, ms) == WAIT_OBJECT_0;
    // A thread that still runs goes on alone.
    CloseHandle(t->handle);
    delete t;
    return ended;
}

int64_t current_thread_id() { return static_cast<int64_t>(GetCurrentThreadId()); }

int32_t processor_count() {
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    return info.dwNumberOfProcessors < 1 ? 1 : static_cast<int32_t>(info.dwNumberOfProcessors);
}

// Straight to the handle: the C library's _write takes a lock that a
// contained crash may have left held.
void write_error(const char* p, size_t len) {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    while (len > 0) {
        DWORD w = 0;
        if (!WriteFile(err, p, static_cast<DWORD>(len), &w, nullptr) || w == 0) return;
        p += w;
        len -= w;
    }
}

}  // namespace tarv::sched::os
