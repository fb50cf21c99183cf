// The end of every benchmark program's main: the command line read, the
// benchmarks it names run and reported to `reporter` (each program's own,
// which adds its ratios), the library shut down.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

inline int run_benchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

// The console table, then ratios of the runs' CPU times (the subclass's
// Finalize names the pairs).
class CpuTimeRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Iteration && !r.error_occurred)
                times_[r.benchmark_name()] = r.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

protected:
    // a's time over b's, each divided by its number of units first (with a
    // note saying so); nothing when either did not run.
    void ratio(const std::string& a, const std::string& b, double units_a = 1, double units_b = 1,
               const char* note = "") {
        auto ia = times_.find(a), ib = times_.find(b);
        if (ia == times_.end() || ib == times_.end() || ib->second == 0) return;
        std::printf("  %-28s / %-30s %6.2fx%s\n", a.c_str(), b.c_str(), (ia->second / units_a) / (ib->second / units_b),
                    note);
    }

private:
    std::map<std::string, double> times_;
};
