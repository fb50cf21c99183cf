// The end of every benchmark program's main: the command line read, the
// benchmarks it names run and reported to `reporter` (each program's own,
// which adds its ratios), the library shut down.
#pragma once

#include <benchmark/benchmark.h>

inline int run_benchmarks(int argc, char** argv, benchmark::BenchmarkReporter& reporter) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
