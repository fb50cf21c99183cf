// What the scheduler needs of the operating system besides fibers and crash
// containment: worker threads, the wake-up semaphore, the processor count
// and unlocked writes to standard error. One file per platform:
// platform_posix.cpp (pthreads, a POSIX semaphore), platform_win32.cpp
// (_beginthreadex, a Windows semaphore).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace tarv::sched::os {

// Counts posts; a wait takes one, sleeping until there is one.
struct Semaphore;
Semaphore* semaphore_create();  // null when the system has none to give
void semaphore_post(Semaphore* s);
void semaphore_wait(Semaphore* s);
void semaphore_destroy(Semaphore* s);

// A started thread running body(arg).
struct Thread;
Thread* thread_start(void (*body)(void*), void* arg);  // null when it could not start
// Waits until the thread has ended or the deadline has passed. True: it
// ended and is gone. False: it still runs and is left to itself (detached).
// Either way t is freed.
bool thread_join_until(Thread* t, std::chrono::steady_clock::time_point deadline);

// The system's id of the calling thread.
int64_t current_thread_id();
// Processors the system reports (at least 1).
int32_t processor_count();
// Writes straight to standard error, without the C library's stream lock.
void write_error(const char* text, size_t length);

}  // namespace tarv::sched::os
