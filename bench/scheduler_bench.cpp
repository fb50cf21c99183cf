// Scheduler benchmarks, each side by side with baselines in the same run:
//   Spawn/*   spawn-to-finish of empty tasks: our coroutines (100,000 per
//             iteration on 2 workers) vs std::thread create + join, and
//             Boost.Fiber (when built with it) on one thread
//   Switch/*  context-switch round trip: our fiber switch vs swapcontext
//             and Boost.Context's fiber (when built with it)
//   Steady/*  minor page faults, context switches and new stacks per spawn
//             in steady state (getrusage around the loop)
// At the end a table of ratios is printed. Everything is measured after
// float work, which leaves status flags in MXCSR as a worker's float work
// does (times, number printing): a switch that loads another MXCSR value
// than the one in force costs some processors tens of nanoseconds.
//
// Build: -DTARV_BUILD_BENCH=ON -DTARV_LIVE_COUNT=OFF -DCMAKE_BUILD_TYPE=Release
// System calls per spawn: strace -f -c ./scheduler_bench --benchmark_filter=Steady

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <ucontext.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <vector>

#if defined(TARV_BENCH_BOOST_FIBER)
#include <boost/fiber/all.hpp>
#include "bench/boost_round_trip.h"
#endif

#include "bench/run_benchmarks.h"
#include "runtime/runtime.h"
#include "scheduler/fiber.h"
#include "scheduler/scheduler.h"
#include "scheduler/test_hooks.h"

namespace {

constexpr int kSpawns = 100000;

Value* empty_task(Value**, int32_t) { return value_null(); }

Value* g_empty_fn = nullptr;

// CPU time of the whole process (all threads), in nanoseconds. On a shared
// machine this shows the work done better than the wall clock.
double process_cpu_ns() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return (static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e9 +
            static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e3);
}

void report_cpu(benchmark::State& state, double cpu_before, double items) {
    state.counters["cpu_ns_per_item"] = (process_cpu_ns() - cpu_before) / items;
}

// The machine is shared: each benchmark runs five times and the fastest
// run is the one reported and compared.
void fastest_of_five(benchmark::internal::Benchmark* b) {
    b->Repetitions(5)->ReportAggregatesOnly(true)->ComputeStatistics(
        "min", [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); });
}

// Float work that leaves the inexact flag raised in MXCSR.
void float_work() {
    volatile double one = 1.0, three = 3.0;
    benchmark::DoNotOptimize(one / three);
}

uint32_t thread_mxcsr() {
    uint32_t mxcsr;
    asm volatile("stmxcsr %0" : "=m"(mxcsr));
    return mxcsr;
}

void spawn_batch_and_wait(int n) {
    for (int i = 0; i < n; ++i) coroutine_spawn(g_empty_fn, nullptr, 0);
    while (scheduler_active() > 0) std::this_thread::yield();
}

// ---------------------------------------------------------------------------
// Spawn to finish
// ---------------------------------------------------------------------------

void BM_SpawnScheduler(benchmark::State& state) {
    spawn_batch_and_wait(1000);  // workers up, stacks and records pooled
    const double cpu = process_cpu_ns();
    for (auto _ : state) spawn_batch_and_wait(kSpawns);
    report_cpu(state, cpu, static_cast<double>(state.iterations()) * kSpawns);
    state.SetItemsProcessed(state.iterations() * kSpawns);
    state.counters["workers"] = scheduler_worker_count();
}
BENCHMARK(BM_SpawnScheduler)
    ->Name("Spawn/Scheduler")
    ->Apply(fastest_of_five)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void BM_SpawnStdThread(benchmark::State& state) {
    const double cpu = process_cpu_ns();
    for (auto _ : state) {
        std::thread t([] { benchmark::DoNotOptimize(0); });
        t.join();
    }
    report_cpu(state, cpu, static_cast<double>(state.iterations()));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpawnStdThread)
    ->Name("Spawn/StdThreadCreateJoin")
    ->Apply(fastest_of_five)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

#if defined(TARV_BENCH_BOOST_FIBER)
// Boost.Fiber on the calling thread (its default round-robin scheduler),
// stacks of 64 KiB from its pooled allocator, joined in batches of 1000.
void BM_SpawnBoostFiber(benchmark::State& state) {
    boost::fibers::pooled_fixedsize_stack stacks(64 * 1024);
    std::vector<boost::fibers::fiber> batch;
    batch.reserve(1000);
    const double cpu = process_cpu_ns();
    for (auto _ : state) {
        for (int done = 0; done < kSpawns; done += 1000) {
            for (int i = 0; i < 1000; ++i)
                batch.emplace_back(std::allocator_arg, stacks, [] { benchmark::DoNotOptimize(0); });
            for (auto& f : batch) f.join();
            batch.clear();
        }
    }
    report_cpu(state, cpu, static_cast<double>(state.iterations()) * kSpawns);
    state.SetItemsProcessed(state.iterations() * kSpawns);
}
BENCHMARK(BM_SpawnBoostFiber)
    ->Name("Spawn/BoostFiber1Thread")
    ->Apply(fastest_of_five)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
#endif

// ---------------------------------------------------------------------------
// Context-switch round trip
// ---------------------------------------------------------------------------

struct PingPong {
    Fiber main;
    Fiber fiber;
};

void ping_pong(void* arg) {
    auto* p = static_cast<PingPong*>(arg);
    for (;;) fiber_switch(&p->fiber, &p->main);
}

void BM_SwitchFiber(benchmark::State& state) {
    float_work();
    PingPong p;
    fiber_init_thread(&p.main);
    fiber_init(&p.fiber, ping_pong, &p);
    fiber_attach_stack(&p.fiber);
    for (auto _ : state) fiber_switch(&p.main, &p.fiber);
    state.SetItemsProcessed(state.iterations());
    // The fiber is parked for good; its stack goes back to the pool.
    fiber_detach_stack(&p.fiber);
}
BENCHMARK(BM_SwitchFiber)->Name("Switch/FiberRoundTrip")->Apply(fastest_of_five);

ucontext_t g_uc_main, g_uc_fiber;
void uc_body() {
    for (;;) swapcontext(&g_uc_fiber, &g_uc_main);
}

void BM_SwitchSwapcontext(benchmark::State& state) {
    float_work();
    static char stack[64 * 1024];
    getcontext(&g_uc_fiber);
    g_uc_fiber.uc_stack.ss_sp = stack;
    g_uc_fiber.uc_stack.ss_size = sizeof stack;
    g_uc_fiber.uc_link = nullptr;
    makecontext(&g_uc_fiber, uc_body, 0);
    for (auto _ : state) swapcontext(&g_uc_main, &g_uc_fiber);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SwitchSwapcontext)->Name("Switch/SwapcontextRoundTrip")->Apply(fastest_of_five);

#if defined(TARV_BENCH_BOOST_FIBER)
void BM_SwitchBoostContext(benchmark::State& state) {
    float_work();
    boost_context_round_trips(state);
}
BENCHMARK(BM_SwitchBoostContext)->Name("Switch/BoostContextRoundTrip")->Apply(fastest_of_five);
#endif

// ---------------------------------------------------------------------------
// Steady state: page faults, context switches and stack mappings per spawn
// ---------------------------------------------------------------------------

void BM_SteadyState(benchmark::State& state) {
    const int batch = static_cast<int>(state.range(0));
    spawn_batch_and_wait(batch);  // warm: every pool at its working size
    spawn_batch_and_wait(batch);
    rusage before{}, after{};
    const size_t mapped_before = fiber_stacks_mapped();
    getrusage(RUSAGE_SELF, &before);
    for (auto _ : state) spawn_batch_and_wait(batch);
    getrusage(RUSAGE_SELF, &after);
    const double spawns = static_cast<double>(state.iterations()) * batch;
    state.counters["minflt_per_spawn"] = static_cast<double>(after.ru_minflt - before.ru_minflt) / spawns;
    state.counters["majflt_per_spawn"] = static_cast<double>(after.ru_majflt - before.ru_majflt) / spawns;
    state.counters["ctxsw_per_spawn"] =
        static_cast<double>((after.ru_nvcsw - before.ru_nvcsw) + (after.ru_nivcsw - before.ru_nivcsw)) / spawns;
    state.counters["new_stacks"] = static_cast<double>(fiber_stacks_mapped() - mapped_before);
    state.SetItemsProcessed(state.iterations() * batch);
}
// Batches of 1,000 stay within the record pool; bursts of 100,000 queued at
// once need records beyond it (allocated and freed each time).
BENCHMARK(BM_SteadyState)->Name("Steady/Scheduler")->Arg(1000)->Iterations(2000)->UseRealTime();
BENCHMARK(BM_SteadyState)->Name("Steady/Scheduler")->Arg(kSpawns)->Iterations(20)->UseRealTime();

// ---------------------------------------------------------------------------
// Ratios
// ---------------------------------------------------------------------------

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.error_occurred || r.iterations == 0) continue;
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "min") continue;
            const double per_iteration_ns = r.real_accumulated_time / static_cast<double>(r.iterations) * 1e9;
            const std::string name = r.run_name.str();
            double per_item = per_iteration_ns;
            if (name.rfind("Spawn/Scheduler", 0) == 0 || name.rfind("Spawn/BoostFiber", 0) == 0) per_item /= kSpawns;
            if (name.rfind("Steady/", 0) == 0)
                per_item /= static_cast<double>(r.run_name.args.empty() ? 1 : std::stod(r.run_name.args));
            per_item_ns_[name] = per_item;
            auto cpu = r.counters.find("cpu_ns_per_item");
            if (cpu != r.counters.end()) {
                cpu_ns_[name] = cpu->second.value;
            } else if (name.rfind("Switch/", 0) == 0) {
                // One thread: its own CPU time.
                cpu_ns_[name] = r.cpu_accumulated_time / static_cast<double>(r.iterations) * 1e9;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nTime per item (wall clock, fastest of five runs where repeated):\n");
        for (const auto& [name, ns] : per_item_ns_) std::printf("  %-32s %10.1f ns\n", name.c_str(), ns);
        std::printf("\nCPU time per item (spawns: whole process, all threads; switches: the one thread):\n");
        for (const auto& [name, ns] : cpu_ns_) std::printf("  %-32s %10.1f ns\n", name.c_str(), ns);
        std::printf("\nRatios (first / second), wall clock; CPU time in brackets:\n");
        ratio("Spawn/Scheduler/", "Spawn/StdThreadCreateJoin/");
        ratio("Spawn/Scheduler/", "Spawn/BoostFiber1Thread/");
        ratio("Switch/FiberRoundTrip/", "Switch/SwapcontextRoundTrip/");
        ratio("Switch/FiberRoundTrip/", "Switch/BoostContextRoundTrip/");
    }

private:
    // The first entry whose name starts with prefix.
    static const std::pair<const std::string, double>* find(const std::map<std::string, double>& m,
                                                            const std::string& prefix) {
        for (const auto& e : m)
            if (e.first.rfind(prefix, 0) == 0) return &e;
        return nullptr;
    }
    void ratio(const std::string& a, const std::string& b) {
        const auto* ia = find(per_item_ns_, a);
        const auto* ib = find(per_item_ns_, b);
        if (!ia || !ib || ib->second == 0) return;
        std::printf("  %-32s / %-32s %10.4fx", a.c_str(), b.c_str(), ia->second / ib->second);
        const auto* ca = find(cpu_ns_, a);
        const auto* cb = find(cpu_ns_, b);
        if (ca && cb && cb->second > 0) std::printf("  [%.4fx]", ca->second / cb->second);
        std::printf("\n");
    }
    std::map<std::string, double> per_item_ns_;
    std::map<std::string, double> cpu_ns_;
};

}  // namespace

int main(int argc, char** argv) {
    runtime_statics_init();
    scheduler_set_worker_count(2);
    g_empty_fn = value_function(empty_task);
    // Before the workers start, so that they begin with the flags too.
    float_work();
    std::printf("MXCSR before measuring: %#x\n", thread_mxcsr());
    RatioReporter reporter;
    const int status = run_benchmarks(argc, argv, reporter);
    scheduler_shutdown();
    value_release(g_empty_fn);
    return status;
}
