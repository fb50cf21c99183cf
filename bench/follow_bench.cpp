// The cost of one merge of followed changes at scale: a catch-up told which
// folders changed (every other folder taken as it was, without a look at
// the disk), against a catch-up that looks at every folder's modification
// time and against a full build, in one process on the same tree.
//
//   TARV_INDEX_BENCH_TREE=DIR build/bench/follow_bench
// (bench/follow_compare.sh makes the tree and runs this beside the live
// index's freshness and idle figures.)
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench/run_benchmarks.h"
#include "index/index.h"

namespace {

tarv_index::Scope tree_scope() {
    const char* tree = getenv("TARV_INDEX_BENCH_TREE");
    tarv_index::Scope s;
    if (tree && *tree) s.roots = {tree};
    return s;
}

const tarv_index::Generation& generation() {
    static const tarv_index::GenerationPtr g = tarv_index::Generation::build(tree_scope());
    return *g;
}

// changed folders spread over the tree are read again.
void BM_Merge(benchmark::State& state, uint32_t changed) {
    const tarv_index::Generation& g = generation();
    std::vector<char> reread(g.folders(), 0);
    for (uint32_t k = 0; k < changed; ++k) reread[uint64_t(k) * g.folders() / changed] = 1;
    std::vector<uint32_t> renumbered;
    tarv_index::BuildOptions o;
    o.reread = &reread;
    o.renumbered = &renumbered;
    size_t read = 0, entries = 0;
    for (auto _ : state) {
        const auto next = tarv_index::Generation::catch_up(g, tree_scope(), o);
        read = next->folders_read();
        entries = next->entries();
    }
    state.counters["folders_read"] = double(read);
    state.counters["entries"] = double(entries);
}

void BM_CatchUp(benchmark::State& state) {
    const tarv_index::Generation& g = generation();
    size_t read = 0;
    for (auto _ : state) read = tarv_index::Generation::catch_up(g, tree_scope())->folders_read();
    state.counters["folders_read"] = double(read);
}

void BM_Build(benchmark::State& state) {
    size_t entries = 0;
    for (auto _ : state) entries = tarv_index::Generation::build(tree_scope())->entries();
    state.counters["entries"] = double(entries);
}

class Reporter : public CpuTimeRatioReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Iteration && !r.error_occurred) real_[plain_name(r)] = r.GetAdjustedRealTime();
        CpuTimeRatioReporter::ReportRuns(runs);
    }
    void Finalize() override {
        CpuTimeRatioReporter::Finalize();
        std::printf("\nwall time ratios:\n");
        for (const char* m : {"merge/1 folder changed", "merge/100 folders changed"}) {
            wall(m, "catch-up by modification times");
            wall(m, "build");
        }
        wall("catch-up by modification times", "build");
    }

private:
    static std::string plain_name(const Run& r) {
        std::string n = r.benchmark_name();
        const std::string tail = "/real_time";
        if (n.size() > tail.size() && n.compare(n.size() - tail.size(), tail.size(), tail) == 0)
            n.resize(n.size() - tail.size());
        return n;
    }
    void wall(const std::string& a, const std::string& b) {
        auto ia = real_.find(a), ib = real_.find(b);
        if (ia == real_.end() || ib == real_.end() || ib->second == 0) return;
        std::printf("  %-30s / %-32s %8.4fx\n", a.c_str(), b.c_str(), ia->second / ib->second);
    }
    std::map<std::string, double> real_;
};

}  // namespace

int main(int argc, char** argv) {
    if (tree_scope().roots.empty()) {
        std::fprintf(stderr, "set TARV_INDEX_BENCH_TREE to a tree (bench/make_system_tree.c makes one)\n");
        return 2;
    }
    benchmark::RegisterBenchmark("merge/1 folder changed", BM_Merge, 1u)->Unit(benchmark::kMillisecond)->UseRealTime();
    benchmark::RegisterBenchmark("merge/100 folders changed", BM_Merge, 100u)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("catch-up by modification times", BM_CatchUp)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark("build", BM_Build)->Unit(benchmark::kMillisecond)->UseRealTime();
    Reporter reporter;
    return run_benchmarks(argc, argv, reporter);
}
