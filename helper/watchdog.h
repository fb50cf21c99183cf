// A deadline that holds even when the walk cannot notice it: a folder on a
// dead mount can block a system call (opening it, reading it, looking at a
// link's target) far past the time budget, and the walk only checks the
// clock between calls. The watchdog waits on a thread of its own and, when
// the search is still running at the deadline, calls its action there.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace tarv_helper {

class Watchdog {
public:
    // Calls on_deadline on the watchdog's thread ms milliseconds from now,
    // unless the watchdog is destroyed first.
    Watchdog(uint64_t ms, std::function<void()> on_deadline);
    // Stops the watchdog; waits for an action already running.
    ~Watchdog();
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    std::mutex mu_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::function<void()> action_;  // run on the thread, which allocates nothing
    std::thread thread_;
};

}  // namespace tarv_helper
