// Idle workers on Linux do not wake while nothing is queued: their context
// switches, as the kernel counts them, stay where they were.

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support.h"

namespace {

// Voluntary plus involuntary context switches of one thread of this process.
int64_t context_switches(int64_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/status";
    FILE* f = std::fopen(path.c_str(), "r");
    if (!f) return -1;
    int64_t total = 0;
    char line[256];
    while (std::fgets(line, sizeof line, f)) {
        long long n = 0;
        if (std::sscanf(line, "voluntary_ctxt_switches: %lld", &n) == 1 ||
            std::sscanf(line, "nonvoluntary_ctxt_switches: %lld", &n) == 1)
            total += n;
    }
    std::fclose(f);
    return total;
}

TEST(Wake, IdleWorkersStayAsleep) {
    SchedulerReset reset;
    constexpr int32_t kWorkers = 2;
    scheduler_set_worker_count(kWorkers);
    FunctionValue fn(counted_run);
    g_counted_runs = 0;
    for (int i = 0; i < 200; ++i) coroutine_spawn(fn.v, nullptr, 0);
    ASSERT_TRUE(wait_until([] { return g_counted_runs.load() == 200; }));
    ASSERT_TRUE(all_workers_asleep(kWorkers));
    int64_t ids[kWorkers] = {};
    ASSERT_EQ(kWorkers, scheduler_worker_thread_ids(ids, kWorkers));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // settle

    int64_t before[kWorkers];
    for (int i = 0; i < kWorkers; ++i) {
        ASSERT_NE(0, ids[i]) << "worker " << i << " announced its sleep before it started";
        before[i] = context_switches(ids[i]);
        ASSERT_GE(before[i], 0) << "no status for worker thread " << ids[i];
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < kWorkers; ++i)
        EXPECT_EQ(before[i], context_switches(ids[i]))
            << "idle worker " << i << " (thread " << ids[i] << ") woke up while nothing was queued";

    // And they still wake for the next spawn.
    coroutine_spawn(fn.v, nullptr, 0);
    EXPECT_TRUE(wait_until([] { return g_counted_runs.load() == 201; }));
}

}  // namespace
