// Idle workers sleep without a timer: no spawn may be lost while they sleep,
// and a sleeping worker does not wake until there is work.

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// All parties wait until the last one arrives, then go on together. (GCC
// 12's std::barrier, built on its atomic waits, left waiters asleep for
// good on Windows.)
class Rendezvous {
public:
    explicit Rendezvous(int parties) : parties_(parties) {}
    void arrive_and_wait() {
        std::unique_lock<std::mutex> hold(mu_);
        const uint64_t round = round_;
        if (++arrived_ == parties_) {
            arrived_ = 0;
            ++round_;
            all_here_.notify_all();
            return;
        }
        all_here_.wait(hold, [&] { return round_ != round; });
    }

private:
    const int parties_;
    int arrived_ = 0;
    uint64_t round_ = 0;
    std::mutex mu_;
    std::condition_variable all_here_;
};

// Threads that each spawn a burst of 1 to 4 Coroutines per round, all
// leaving a barrier together so that their wake-ups race.
class Spawners {
public:
    Spawners(int count, Value* fn) : start_(count + 1), done_(count + 1) {
        for (int t = 0; t < count; ++t) {
            threads_.emplace_back([this, t, fn] {
                for (;;) {
                    start_.arrive_and_wait();
                    const int r = round_.load();
                    if (r < 0) return;
                    for (int k = 0; k < burst(r, t); ++k) {
                        pause_before_spawn(r, t, k);
                        coroutine_spawn(fn, nullptr, 0);
                    }
                    done_.arrive_and_wait();
                }
            });
        }
    }
    ~Spawners() {
        round_ = -1;
        start_.arrive_and_wait();
        for (std::thread& t : threads_) t.join();
    }
    static int burst(int round, int t) { return (round + t) % 4 + 1; }
    // 0 to 160 µs before a spawn: some spawns meet a sleeping worker, others
    // one that is just looking at the queues or announcing its sleep.
    static void pause_before_spawn(int round, int t, int k) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::microseconds((round + 2 * t + 3 * k) % 5 * 40);
        while (std::chrono::steady_clock::now() < until) {
        }
    }
    // Runs one round; returns when every thread has spawned its burst.
    void run(int round) {
        round_ = round;
        start_.arrive_and_wait();
        done_.arrive_and_wait();
    }

private:
    std::atomic<int> round_{0};
    Rendezvous start_;
    Rendezvous done_;
    std::vector<std::thread> threads_;
};

TEST(Wake, BurstsFromSeveralThreadsAgainstSleepingWorkersAllRun) {
    SchedulerReset reset;
    constexpr int32_t kWorkers = 3;
    constexpr int kSpawners = 4;
    constexpr int kRounds = 1000;
    scheduler_set_worker_count(kWorkers);
    FunctionValue fn(counted_run);
    g_counted_runs = 0;
    coroutine_spawn(fn.v, nullptr, 0);
    ASSERT_TRUE(wait_until([] { return g_counted_runs.load() == 1; }));
    int64_t expected = 1;
    Spawners spawners(kSpawners, fn.v);
    for (int r = 0; r < kRounds; ++r) {
        ASSERT_TRUE(all_workers_asleep(kWorkers)) << "round " << r << ": the workers did not all go to sleep ("
                                                  << scheduler_sleeping_workers() << " of " << kWorkers << " asleep)";
        spawners.run(r);
        for (int t = 0; t < kSpawners; ++t) expected += Spawners::burst(r, t);
        ASSERT_TRUE(wait_until([expected] { return g_counted_runs.load() == expected; }))
            << "round " << r << ": " << g_counted_runs.load() << " of " << expected
            << " coroutines ran; a spawn was left queued while the workers slept (" << scheduler_active() << " active, "
            << scheduler_sleeping_workers() << " asleep)";
    }
}

}  // namespace
