// Matching a name against a query (text/matcher.h), this tree's matcher
// beside a baseline's, in one process: Matcher::matches over 20,000 names,
// ASCII ones and non-ASCII ones (accented Latin, decomposed, Cyrillic,
// Chinese) apart, for a Latin query (which also tries pinyin), an accented
// one and a Chinese one. Prints the ratios new / baseline.
//
// Built and run by bench/matcher_compare.sh, which compiles the baseline's
// text/ in a namespace of its own (matcher_base.cpp).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/run_benchmarks.h"
#include "text/matcher.h"

// The baseline's matcher (bench/matcher_base.cpp).
struct BaseMatcher;
BaseMatcher* base_matcher_new(const std::string& query);
bool base_matcher_matches(BaseMatcher* m, const char* name, size_t len);

namespace {

std::vector<std::string> make_names(bool ascii) {
    static const char* ascii_stems[] = {"IMG_2024", "report-final", "notes",  "Budget_Q3", "draft.v2",
                                        "setup",    "libfoo.so",    "README", "photo ",    "index"};
    static const char* other_stems[] = {"\xE6\x8A\xA5\xE5\x91\x8A",                  // 报告
                                        "R\xC3\xA9sum\xC3\xA9",                      // Résumé
                                        "cafe\xCC\x81",                              // café, decomposed
                                        "\xD0\x9E\xD1\x82\xD1\x87\xD0\xB5\xD1\x82",  // Отчет
                                        "\xC3\x9C"
                                        "berblick",
                                        "\xE9\xA1\xB9\xE7\x9B\xAE\xE8\xAE\xA1\xE5\x88\x92",  // 项目计划
                                        "na\xC3\xAFve",
                                        "\xE5\x9B\xBE\xE7\x89\x87_",  // 图片
                                        "Stra\xC3\x9F"
                                        "e",
                                        "\xED\x95\x9C\xEA\xB5\xAD"};  // 한국
    static const char* exts[] = {".txt", ".JPG", ".docx", ".pdf", ".md", ""};
    std::vector<std::string> names;
    for (int i = 0; i < 20000; ++i)
        names.push_back(std::string((ascii ? ascii_stems : other_stems)[i % 10]) + "_" +
                        std::to_string(i * 7919 % 100000) + exts[i % 6]);
    return names;
}

const std::vector<std::string>& names(bool ascii) {
    static const std::vector<std::string> a = make_names(true), o = make_names(false);
    return ascii ? a : o;
}

const char* const kQueries[] = {"qz", "report", "r\xC3\xA9sum", "\xE6\x8A\xA5\xE5\x91\x8A"};

void count_matches(benchmark::State& state, int found) {
    state.counters["found"] = double(found);
    state.SetItemsProcessed(int64_t(state.iterations()) * 20000);
}

void BM_New(benchmark::State& state, bool ascii, const char* query) {
    tarv_text::Matcher m(query);
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (const std::string& n : names(ascii)) found += m.matches(n.data(), n.size());
        benchmark::DoNotOptimize(found);
    }
    count_matches(state, found);
}

void BM_Base(benchmark::State& state, bool ascii, const char* query) {
    BaseMatcher* m = base_matcher_new(query);
    int found = 0;
    for (auto _ : state) {
        found = 0;
        for (const std::string& n : names(ascii)) found += base_matcher_matches(m, n.data(), n.size());
        benchmark::DoNotOptimize(found);
    }
    count_matches(state, found);
}

class Reporter : public CpuTimeRatioReporter {
public:
    void Finalize() override {
        CpuTimeRatioReporter::Finalize();
        std::printf("\nnew / baseline (CPU time):\n");
        for (const char* kind : {"ascii", "other"})
            for (const char* q : kQueries) {
                const std::string tail = std::string(kind) + "/" + q;
                ratio("new/" + tail, "base/" + tail);
            }
    }
};

}  // namespace

int main(int argc, char** argv) {
    for (bool ascii : {true, false})
        for (const char* q : kQueries) {
            const std::string tail = std::string(ascii ? "ascii" : "other") + "/" + q;
            benchmark::RegisterBenchmark(("base/" + tail).c_str(), BM_Base, ascii, q);
            benchmark::RegisterBenchmark(("new/" + tail).c_str(), BM_New, ascii, q);
        }
    Reporter reporter;
    return run_benchmarks(argc, argv, reporter);
}
