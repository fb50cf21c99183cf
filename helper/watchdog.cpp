/*
 * Runs an action on its own thread once a deadline passes, unless the destructor sets the stop
 * flag first and wakes the waiting thread.
 */
#include "helper/watchdog.h"

#include <chrono>
#include <utility>

namespace tarv_helper {

Watchdog::Watchdog(uint64_t ms, std::function<void()> on_deadline) : action_(std::move(on_deadline)) {
    constexpr uint64_t kMaxMs = uint64_t(1) << 40;  // about 35 years
    if (ms > kMaxMs) ms = kMaxMs;
    const auto at = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    thread_ = std::thread([this, at] {
        {
            std::unique_lock<std::mutex> hold(mu_);
            if (wake_.wait_until(hold, at, [this] { return stop_; })) return;
        }
        // The lock is already released here, so the destructor can set stop_ and wait in join.
        action_();
    });
}

Watchdog::~Watchdog() {
    {
        std::lock_guard<std::mutex> hold(mu_);
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

}  // namespace tarv_helper
