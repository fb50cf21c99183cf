// A background task that the page polls, the way the search and the update
// check run: a start on the UI thread makes it the current task ("running",
// its token, its start time) and spawns its worker coroutine; the worker
// stores its result, and the status "done" after it, only while its task is
// still the current one; a poll finds the task running, overdue (running
// longer than the caller allows) or done.
//
// The task's Values are the program's globals (program/globals.h), guarded
// by their group's lock: a PolledTask names them and keeps no Value of its
// own. Every call but workers_finished runs with that lock held.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "app/support.h"
#include "runtime/runtime.h"

namespace app {

class PolledTask {
public:
    PolledTask(std::mutex& lock, Value*& token, Value*& status, Value*& started_at)
        : lock_(lock), token_(token), status_(status), started_at_(started_at) {}
    PolledTask(const PolledTask&) = delete;
    PolledTask& operator=(const PolledTask&) = delete;

    std::mutex& lock() const { return lock_; }

    // Makes the task with token (taken over) the current one, running since
    // now. The Values it replaces are released after the lock.
    void start(ReleasedAfterLock& replaced, Value* token, Value* now);
    // The current task is done: call after its result is stored, so that a
    // poll that sees "done" finds the result.
    void finish(ReleasedAfterLock& replaced);

    // Whether token is the current task's.
    bool is_current(Value* token) const { return equals(token, token_); }

    enum class Seen {
        running,  // running, and for no longer than allowed
        overdue,  // running for longer than allowed
        done,
        idle,  // never started
    };
    // What a poll at now finds; a task may run for allowed_ms after its start.
    Seen look(Value* now, int64_t allowed_ms) const;

    // For a caller that waits for the task instead of polling it in the
    // page's rhythm: returns once the current task is done, or after at
    // most ms. Call with the lock held (hold: the caller's lock on it).
    void wait_until_done(std::unique_lock<std::mutex>& hold, int64_t ms);

    // One per call of the task's worker: counts its return, whichever way
    // it returns (for tests that wait for a superseded worker to end).
    class Worker {
    public:
        explicit Worker(PolledTask& task) : task_(task) {}
        Worker(const Worker&) = delete;
        Worker& operator=(const Worker&) = delete;
        ~Worker() { task_.finished_.fetch_add(1, std::memory_order_acq_rel); }

    private:
        PolledTask& task_;
    };
    // How many worker calls have returned so far. Needs no lock.
    int64_t workers_finished() const { return finished_.load(std::memory_order_acquire); }

private:
    std::mutex& lock_;
    Value*& token_;
    Value*& status_;  // "idle", "running", "done"
    Value*& started_at_;
    std::atomic<int64_t> finished_{0};
    std::condition_variable done_;
};

}  // namespace app
