// Ordering a finished search result (app/search/search_order.cpp) beside what the
// program already does with every result: reading the helper's output
// (parse_search_output). 12,000 paths, the result cap, names mixed ASCII,
// Chinese and accented Latin as in bench/make_tree.c; queries of Latin
// letters (which also try pinyin) and of Chinese characters. At the end the
// ratios of CPU time (ordering / reading) are printed.
//
// Build: -DTARV_BUILD_BENCH=ON -DTARV_LIVE_COUNT=OFF -DCMAKE_BUILD_TYPE=Release
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "app/search/search.h"
#include "app/search/search_order.h"
#include "bench/run_benchmarks.h"
#include "runtime/runtime.h"

namespace {

constexpr int kPaths = 12000;

std::string encode(const std::string& s) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (keep) {
            out.push_back(char(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 15]);
        }
    }
    return out;
}

// The helper's output for a result at the cap, in walk order.
const std::string& helper_output() {
    static const std::string out = [] {
        static const char* const stems[] = {"report",  "photo ", "notes-", "文档_",    "Überblick ",
                                            "Budget_", "报告",   "IMG_",   "项目计划", "myReport_"};
        static const char* const exts[] = {".txt", ".JPG", ".docx", ".pdf", ".md", ".xlsx", ".png", ""};
        std::string text;
        for (int i = 0; i < kPaths; ++i) {
            const std::string path = "/home/u/Desktop/area " + std::to_string(i % 20) + "/项目-" +
                                     std::to_string(i % 50) + "/set_" + std::to_string(i % 7) + "/" + stems[i % 10] +
                                     std::to_string(i) + exts[(i / 10) % 8];
            text += encode(path) + "\n";
        }
        return text + "__TARV_LIMITED__=1\n";
    }();
    return out;
}

Value* read_output() {
    Value* output = value_string_n(helper_output().data(), helper_output().size());
    Value* result = app::parse_search_output(output, app::kPathsFoldCase);
    value_release(output);
    return result;
}

void BM_Read(benchmark::State& state) {
    for (auto _ : state) {
        Value* result = read_output();
        benchmark::DoNotOptimize(result);
        value_release(result);
    }
    state.SetItemsProcessed(state.iterations() * kPaths);
}

void BM_Order(benchmark::State& state, const char* query) {
    Value* result = read_output();
    Value* key = value_string("paths");
    Value* paths = value_index_get(result, key);
    Value* q = value_string(query);
    for (auto _ : state) {
        Value* ordered = app::order_search_paths(paths, q, app::kPathSeparators);
        benchmark::DoNotOptimize(ordered);
        value_release(ordered);
    }
    state.SetItemsProcessed(state.iterations() * kPaths);
    value_release(q);
    value_release(paths);
    value_release(key);
    value_release(result);
}

BENCHMARK(BM_Read)->Name("Result/Read")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Order, report, "report")->Name("Result/Order/report")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Order, bg, "bg")->Name("Result/Order/bg")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Order, chinese, "报告")->Name("Result/Order/报告")->Unit(benchmark::kMillisecond);

class RatioReporter : public CpuTimeRatioReporter {
public:
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios of CPU time (ordering / reading the output, same run):\n");
        for (const char* q : {"report", "bg", "报告"}) ratio(std::string("Result/Order/") + q, "Result/Read");
    }
};

}  // namespace

int main(int argc, char** argv) {
    runtime_statics_init();
    RatioReporter reporter;
    return run_benchmarks(argc, argv, reporter);
}
