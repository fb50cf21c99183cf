// The index of the disks at scale, in one process, beside the live walk of
// the same tree: a query on one thread (a rare name, "invoice-final", a
// two-letter miss, a Chinese word and a common word; cap 12,000 as the bar
// asks), and with its last looks at the disk on 8 threads, against the
// in-process walk for the same query; a full build (one
// thread and the default) against the walk; a snapshot's load and catch-up;
// and the same queries on one thread through a live index that follows the
// tree (as the index process asks it: the files of folders its follower
// vouches for need no look) against the plain query of the same generation.
// Prints ratios of wall time and the index's bytes per entry.
//
//   TARV_INDEX_BENCH_TREE=DIR build/bench/index_bench
// (bench/index_compare.sh makes the tree and runs this and plocate's side
// by side.)
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "bench/run_benchmarks.h"
#include "helper/output.h"
#include "helper/walker.h"
#include "index/index.h"
#include "index/live.h"
#include "text/matcher.h"

namespace {

const char* const kQueries[] = {"kiwi-unique-7f3a", "invoice-final", "qz", "\xE6\x8A\xA5\xE5\x91\x8A", "data"};
constexpr uint64_t kCap = 12000;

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

void BM_IndexQuery(benchmark::State& state, const char* q, unsigned check_threads) {
    const tarv_index::Generation& g = generation();
    size_t found = 0;
    for (auto _ : state) found = g.query(q, kCap, check_threads).paths.size();
    state.counters["found"] = double(found);
}

// A live index of the tree, following it, once its first marks are placed
// and what they found is merged.
tarv_index::LiveIndex& live_index() {
    static std::unique_ptr<tarv_index::LiveIndex> live = [] {
        tarv_index::LiveOptions o;
        o.scope = tree_scope();
        auto l = std::make_unique<tarv_index::LiveIndex>(o);
        l->start();
        while (!l->status().follow.following) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        uint64_t merges = ~0ull;
        while (l->status().follow.merges != merges) {
            merges = l->status().follow.merges;
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        }
        const tarv_index::LiveStatus st = l->status();
        std::fprintf(stderr, "live index: %llu folders, %llu marked (budget %llu), %llu merges\n",
                     (unsigned long long)st.folders, (unsigned long long)st.follow.folders_marked,
                     (unsigned long long)st.follow.watch_budget, (unsigned long long)st.follow.merges);
        return l;
    }();
    return *live;
}

// trusting: through the live index; otherwise the generation's own query
// (every path looked at), the same generation.
void BM_LiveQuery(benchmark::State& state, const char* q, bool trusting) {
    tarv_index::LiveIndex& live = live_index();
    const tarv_index::GenerationPtr g = live.current();
    size_t found = 0;
    uint64_t looked = 0;
    for (auto _ : state) {
        const tarv_index::Answer a = trusting ? live.query(g, q, kCap, 1) : g->query(q, kCap, 1);
        found = a.paths.size();
        looked = a.looked;
    }
    state.counters["found"] = double(found);
    state.counters["looked"] = double(looked);
}

void BM_WalkQuery(benchmark::State& state, const char* q, unsigned threads) {
    tarv_helper::WalkOptions opt;
    opt.roots = tree_scope().roots;
    opt.timeout_ms = 600000;
    opt.max_results = kCap;
    opt.threads = threads;
    uint64_t found = 0;
    for (auto _ : state) {
        const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
        tarv_helper::Output out(fd);
        tarv_text::Matcher m(q);
        found = tarv_helper::walk(opt, m, out).reported;
        out.flush();
        close(fd);
    }
    state.counters["found"] = double(found);
}

void BM_Build(benchmark::State& state, unsigned threads) {
    tarv_index::BuildOptions o;
    o.threads = threads;
    size_t entries = 0, bytes = 0;
    for (auto _ : state) {
        const auto g = tarv_index::Generation::build(tree_scope(), o);
        entries = g->entries();
        bytes = g->bytes();
    }
    state.counters["entries"] = double(entries);
    state.counters["bytes_per_entry"] = entries ? double(bytes) / double(entries) : 0;
}

void BM_LoadAndCatchUp(benchmark::State& state) {
    char dir[] = "/tmp/tarv-index-bench-snap-XXXXXX";
    if (!mkdtemp(dir)) {
        state.SkipWithError("mkdtemp");
        return;
    }
    const std::string path = std::string(dir) + "/index";
    generation().save(path);
    size_t read = 0;
    for (auto _ : state) {
        const auto loaded = tarv_index::Generation::load(path, tree_scope());
        if (!loaded) {
            state.SkipWithError("load refused");
            break;
        }
        read = tarv_index::Generation::catch_up(*loaded, tree_scope())->folders_read();
    }
    state.counters["folders_read"] = double(read);
    unlink(path.c_str());
    rmdir(dir);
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
        for (const char* q : kQueries) {
            wall("index/query/" + std::string(q), "walk/1 thread/" + std::string(q));
            wall("index/query/" + std::string(q), "walk/default threads/" + std::string(q));
            wall("index/query, 8 checking/" + std::string(q), "walk/default threads/" + std::string(q));
            wall("live/query, vouched/" + std::string(q), "live/query, every path looked at/" + std::string(q));
        }
        wall("index/build/1 thread", "walk/1 thread/qz");
        wall("index/build/default threads", "walk/default threads/qz");
        wall("index/load and catch-up", "index/build/default threads");
    }

private:
    // The name as registered, without the "/iterations:N/real_time" the
    // library adds.
    static std::string plain_name(const Run& r) {
        std::string n = r.benchmark_name();
        for (const char* tail : {"/real_time", "/iterations:3"}) {
            const size_t at = n.rfind(tail);
            if (at != std::string::npos && at + strlen(tail) == n.size()) n.resize(at);
        }
        return n;
    }
    void wall(const std::string& a, const std::string& b) {
        auto ia = real_.find(a), ib = real_.find(b);
        if (ia == real_.end() || ib == real_.end() || ib->second == 0) return;
        std::printf("  %-36s / %-36s %8.4fx\n", a.c_str(), b.c_str(), ia->second / ib->second);
    }
    std::map<std::string, double> real_;
};

}  // namespace

int main(int argc, char** argv) {
    if (tree_scope().roots.empty()) {
        std::fprintf(stderr, "set TARV_INDEX_BENCH_TREE to a tree (bench/make_system_tree.c makes one)\n");
        return 2;
    }
    for (const char* q : kQueries) {
        benchmark::RegisterBenchmark(("index/query/" + std::string(q)).c_str(), BM_IndexQuery, q, 1u)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("index/query, 8 checking/" + std::string(q)).c_str(), BM_IndexQuery, q, 8u)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("walk/1 thread/" + std::string(q)).c_str(), BM_WalkQuery, q, 1u)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
        benchmark::RegisterBenchmark(("walk/default threads/" + std::string(q)).c_str(), BM_WalkQuery, q, 0u)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->Iterations(3);
    }
    for (const char* q : kQueries) {
        benchmark::RegisterBenchmark(("live/query, vouched/" + std::string(q)).c_str(), BM_LiveQuery, q, true)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
        benchmark::RegisterBenchmark(("live/query, every path looked at/" + std::string(q)).c_str(), BM_LiveQuery, q,
                                     false)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::RegisterBenchmark("index/build/1 thread", BM_Build, 1u)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("index/build/default threads", BM_Build, 0u)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    benchmark::RegisterBenchmark("index/load and catch-up", BM_LoadAndCatchUp)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime()
        ->Iterations(3);
    Reporter reporter;
    return run_benchmarks(argc, argv, reporter);
}
