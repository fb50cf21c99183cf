// Runtime benchmarks, each side by side with a baseline in the same run:
//   Json/Write/*, Json/Read/*  a 200-item page reply, runtime vs RapidJSON
//                              (Writer; DOM parse) and nlohmann::json
//   Concat/*                   a + b + c + ... of short strings, per byte
//   Dict/*                     insert and lookup vs std::unordered_map
//   RefCount/*                 retain + release of immortal and heap Values
// At the end a table of ratios (runtime time / baseline time) is printed.
//
// Build: -DTARV_BUILD_BENCH=ON -DTARV_LIVE_COUNT=OFF -DCMAKE_BUILD_TYPE=Release
#define RAPIDJSON_SSE2 1  // the runtime's scanners use SSE2 as well

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "bench/run_benchmarks.h"
#include "runtime/runtime.h"

namespace {

// ---------------------------------------------------------------------------
// The page reply payload
// ---------------------------------------------------------------------------

// A percent-encoded full path of 60 to 120 bytes.
std::string make_encoded_path(std::mt19937& rng) {
    static const char* const kPieces[] = {"%2F", "%20", "%E4%B8%AD", "%E6%96%87", "-", "_", "."};
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    // The length is drawn first, 60 + (0 to 60), and the loop below then fills up to it from the
    // 27-byte prefix. Plain % on the generator's output gives the same paths wherever the seed is
    // the same, which a standard distribution object would not promise.
    const size_t target = 60 + rng() % 61;
    std::string p = "%2Fhome%2Fuser%2FDesktop%2F";
    while (p.size() < target) {
        // About one draw in five appends a piece of up to 9 bytes, the others a single letter or
        // digit. The result is pure ASCII with no quotes or backslashes, so a JSON writer has
        // nothing in it that must be escaped.
        if (rng() % 5 == 0) {
            p += kPieces[rng() % 7];
        } else {
            p += kLetters[rng() % (sizeof(kLetters) - 1)];
        }
    }
    // The last piece may have run past the target, so this cut can land in the middle of an
    // escape. The two checks below handle the two ways that can happen.
    p.resize(target);
    // Never end inside an escape.
    while (p.size() >= 1 && p[p.size() - 1] == '%') p.pop_back();
    // A cut after "%E4%B" leaves "%B" at the end, and both bytes go. Trimming can bring a 60-byte
    // path down to 58, which the padding loop brings back to 60.
    if (p.size() >= 2 && p[p.size() - 2] == '%') p.resize(p.size() - 2);
    while (p.size() < 60) p += 'x';
    return p;
}

// One reply held in the forms the benchmarks need: the runtime's tree, its text, and the trees
// RapidJSON and nlohmann::json parsed from that same text. All sides therefore work on the same
// content.
struct Payload {
    std::vector<std::string> paths;
    Value* value = nullptr;  // runtime dict
    std::string text;        // its JSON text (runtime writer)
    rapidjson::Document doc;
    nlohmann::json nl;
};

// Built on the first call and kept until the process ends. The benchmarks call it before their
// timed loop, so the building is not measured, and since the object is not deleted, no teardown of
// it runs at exit.
Payload& payload() {
    static Payload* p = [] {
        auto* pl = new Payload;
        // The fixed seed makes the payload identical from run to run, so results of separate runs
        // can be compared.
        std::mt19937 rng(12345);
        for (int i = 0; i < 200; ++i) pl->paths.push_back(make_encoded_path(rng));

        Value* reply = dict_new();
        Value* items = list_new();
        for (const std::string& path : pl->paths) {
            Value* item = dict_new();
            Value* k = value_string("pathEncoded");
            Value* v = value_string(path.c_str());
            // The local references to key and text are dropped only after dict_set has stored
            // them. The release order matters: dropping v first could free it before the dict
            // holds it.
            dict_set(item, k, v);
            value_release(k);
            value_release(v);
            // list_append hands back a Value that the caller has to release; ignoring the result
            // would leave a reference behind for each of the 200 items.
            value_release(list_append(items, item));
            value_release(item);
        }
        // Stores v under a fresh key and consumes the caller's reference to v, which is why
        // temporaries can be passed straight in. A Value still needed after the call would have to
        // be retained first.
        auto set = [&](const char* key, Value* v) {
            Value* k = value_string(key);
            dict_set(reply, k, v);
            value_release(k);
            value_release(v);
        };
        set("ok", value_bool(true));
        set("status", value_string("done"));
        set("items", items);  // set() releases the local reference
        set("total", value_int(12000));
        set("nextOffset", value_int(200));
        set("hasMore", value_bool(true));
        set("elapsedSeconds", value_float(1.375));
        pl->value = reply;
        // The text comes back as a C buffer owned by the caller. It is copied into the std::string
        // and then released with free, not delete.
        char* t = value_to_json(reply);
        pl->text = t;
        std::free(t);

        // Both libraries parse the runtime's own output, so this text must be valid JSON:
        // nlohmann::json would throw here, before any timing starts.
        pl->doc.Parse(pl->text.c_str());
        pl->nl = nlohmann::json::parse(pl->text);
        return pl;
    }();
    return *p;
}

// Measures writing the ready tree to a string Value. The release is inside the loop, so freeing
// the result counts too, as it does for the two baselines.
void BM_JsonWrite_Runtime(benchmark::State& state) {
    Payload& p = payload();
    for (auto _ : state) {
        Value* s = json_stringify(p.value);
        benchmark::DoNotOptimize(s);
        value_release(s);
    }
    // The byte count is the length of the runtime's text on all three sides, not what each writer
    // emits, so the rates compare time per document.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.text.size()));
}

void BM_JsonWrite_RapidJSON(benchmark::State& state) {
    Payload& p = payload();
    for (auto _ : state) {
        // Buffer and writer are made anew in each pass. Reusing them would hide the cost of
        // growing the buffer, which the runtime's writer has no chance to skip across calls here.
        rapidjson::StringBuffer sb;
        rapidjson::Writer<rapidjson::StringBuffer> w(sb);
        p.doc.Accept(w);
        benchmark::DoNotOptimize(sb.GetString());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.text.size()));
}

void BM_JsonWrite_Nlohmann(benchmark::State& state) {
    Payload& p = payload();
    for (auto _ : state) {
        std::string s = p.nl.dump();
        benchmark::DoNotOptimize(s.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.text.size()));
}

void BM_JsonRead_Runtime(benchmark::State& state) {
    Payload& p = payload();
    // The input string is made once, outside the loop, so only parsing and freeing the resulting
    // tree are timed.
    Value* text = value_string(p.text.c_str());
    for (auto _ : state) {
        Value* v = json_parse(text);
        benchmark::DoNotOptimize(v);
        value_release(v);
    }
    value_release(text);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.text.size()));
}

void BM_JsonRead_RapidJSON(benchmark::State& state) {
    Payload& p = payload();
    for (auto _ : state) {
        // A new Document per pass includes setting up and freeing its allocator, to match the
        // value_release in the runtime's loop. Parse on a const pointer leaves the text unchanged
        // for the next pass.
        rapidjson::Document d;
        d.Parse(p.text.c_str());
        benchmark::DoNotOptimize(d.IsObject());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.text.size()));
}

void BM_JsonRead_Nlohmann(benchmark::State& state) {
    Payload& p = payload();
    for (auto _ : state) {
        nlohmann::json j = nlohmann::json::parse(p.text);
        benchmark::DoNotOptimize(j.is_object());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.text.size()));
}

// The same tree made directly through the runtime API, without any text:
// the part of a read that the Value model itself costs (records, texts,
// reference counts, dict tables, freeing).
void BM_JsonRead_TreeOnly(benchmark::State& state) {
    Payload& p = payload();
    for (auto _ : state) {
        Value* reply = dict_new();
        Value* items = list_new();
        // One key Value serves all 200 items of a pass, and the list is stored under it as well.
        // The reply's six other fields are left out, being a tiny share of the work.
        Value* key = value_string("pathEncoded");
        for (const std::string& path : p.paths) {
            Value* item = dict_new();
            // strndup makes a heap copy that value_string_adopt takes over, so the text is copied
            // once per item and must not be freed here.
            Value* v = value_string_adopt(strndup(path.data(), path.size()));
            dict_set(item, key, v);
            value_release(v);
            value_release(list_append(items, item));
            value_release(item);
        }
        dict_set(reply, key, items);
        value_release(items);
        benchmark::DoNotOptimize(reply);
        value_release(reply);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * p.text.size()));
}

// These names are also the lookup keys in RatioReporter::Finalize. A name changed here alone makes
// its ratio disappear without an error.
BENCHMARK(BM_JsonWrite_Runtime)->Name("Json/Write/Runtime");
BENCHMARK(BM_JsonWrite_RapidJSON)->Name("Json/Write/RapidJSON");
BENCHMARK(BM_JsonWrite_Nlohmann)->Name("Json/Write/Nlohmann");
BENCHMARK(BM_JsonRead_Runtime)->Name("Json/Read/Runtime");
BENCHMARK(BM_JsonRead_RapidJSON)->Name("Json/Read/RapidJSON");
BENCHMARK(BM_JsonRead_Nlohmann)->Name("Json/Read/Nlohmann");
BENCHMARK(BM_JsonRead_TreeOnly)->Name("Json/Read/TreeOnlyRuntime");

// ---------------------------------------------------------------------------
// a + b + c + ... : the temporary on the left grows in place
// ---------------------------------------------------------------------------

void BM_ConcatChain(benchmark::State& state) {
    const int64_t n = state.range(0);
    Value* piece = value_string("piece-07");  // 8 bytes, interned
    for (auto _ : state) {
        // This first addition already holds two pieces, so the loop starts at 2 and adds n - 2
        // more. With n = 1000 the result is 1000 pieces, or 8000 bytes. An n below 2 would still
        // give two pieces and make the byte count wrong.
        Value* acc = value_add(piece, piece);
        for (int64_t i = 2; i < n; ++i) {
            Value* next = value_add(acc, piece);
            // The old reference is dropped after the addition, because acc is still an operand
            // during it. No other reference to acc is kept in the loop, as a second holder would
            // stop the left side from being a mere temporary.
            value_release(acc);
            acc = next;
        }
        benchmark::DoNotOptimize(acc);
        value_release(acc);
    }
    state.SetBytesProcessed(state.iterations() * n * 8);
    // Rate plus invert turns bytes per second into seconds per byte, which the console prints with
    // a unit prefix: 8,000,000 bytes in 0.016 s give 2e-9, shown as 2n.
    state.counters["ns_per_byte"] = benchmark::Counter(static_cast<double>(state.iterations() * n * 8),
                                                       benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
// The lengths are ten times apart to expose copying. If each step copied the whole left side, the
// time per byte would rise about tenfold from one length to the next instead of staying level.
BENCHMARK(BM_ConcatChain)->Name("Concat/Chain")->Arg(1000)->Arg(10000)->Arg(100000);

// ---------------------------------------------------------------------------
// Dict vs std::unordered_map<std::string, ...>
// ---------------------------------------------------------------------------

struct Keys {
    std::vector<std::string> texts;
    std::vector<Value*> values;  // string Values of the same texts
    std::vector<Value*> items;   // heap Values stored under the keys
    std::vector<size_t> order;   // shuffled lookup order
};

// One key set per size, made on first use and kept for the process, so the runtime and
// std::unordered_map benchmarks of a size share the same texts, items and lookup order.
Keys& keys(int64_t n) {
    static std::map<int64_t, Keys*> cache;
    // A reference to the map's slot: a size not seen before gives a null pointer, and the
    // assignment below fills the cache itself.
    Keys*& k = cache[n];
    if (!k) {
        k = new Keys;
        for (int64_t i = 0; i < n; ++i) {
            // Distinct i give distinct keys, such as file-key-0, file-key-7919 and file-key-15838,
            // so an insert loop ends with exactly n entries.
            k->texts.push_back("file-key-" + std::to_string(i * 7919));
            k->values.push_back(value_string(k->texts.back().c_str()));
            k->items.push_back(value_int(1000000 + i));
            k->order.push_back(static_cast<size_t>(i));
        }
        std::mt19937 rng(7);
        // The order stays a permutation of 0 to n - 1, so a pass looks up each key once, but not
        // in insertion order, which would favour a table that keeps its entries in that order.
        std::shuffle(k->order.begin(), k->order.end(), rng);
    }
    return *k;
}

void BM_DictInsert_Runtime(benchmark::State& state) {
    Keys& k = keys(state.range(0));
    for (auto _ : state) {
        Value* d = dict_new();
        // The dict starts empty, so the growth of its table is part of the time, and so is freeing
        // it below.
        for (size_t i = 0; i < k.values.size(); ++i) dict_set(d, k.values[i], k.items[i]);
        benchmark::DoNotOptimize(d);
        value_release(d);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DictInsert_UnorderedMap(benchmark::State& state) {
    Keys& k = keys(state.range(0));
    for (auto _ : state) {
        std::unordered_map<std::string, Value*> m;
        // emplace copies the key text into the map and stores the item as a bare pointer, with no
        // reference counting. The runtime side is given ready string Values instead, so the two do
        // not do identical work.
        for (size_t i = 0; i < k.texts.size(); ++i) m.emplace(k.texts[i], k.items[i]);
        benchmark::DoNotOptimize(m);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DictLookup_Runtime(benchmark::State& state) {
    Keys& k = keys(state.range(0));
    Value* d = dict_new();
    for (size_t i = 0; i < k.values.size(); ++i) dict_set(d, k.values[i], k.items[i]);
    for (auto _ : state) {
        for (size_t i : k.order) {
            // Every key was inserted above, so the nullptr fallback is not reached. The returned
            // reference must be released, which puts reference counting into the measured lookup.
            Value* v = dict_get_or(d, k.values[i], nullptr);
            benchmark::DoNotOptimize(v);
            value_release(v);
        }
    }
    value_release(d);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// The same lookups without handing out a reference: the table alone.
void BM_DictHas_Runtime(benchmark::State& state) {
    Keys& k = keys(state.range(0));
    Value* d = dict_new();
    for (size_t i = 0; i < k.values.size(); ++i) dict_set(d, k.values[i], k.items[i]);
    for (auto _ : state) {
        for (size_t i : k.order) benchmark::DoNotOptimize(dict_has(d, k.values[i]));
    }
    value_release(d);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_DictLookup_UnorderedMap(benchmark::State& state) {
    Keys& k = keys(state.range(0));
    std::unordered_map<std::string, Value*> m;
    for (size_t i = 0; i < k.texts.size(); ++i) m.emplace(k.texts[i], k.items[i]);
    for (auto _ : state) {
        for (size_t i : k.order) {
            auto it = m.find(k.texts[i]);
            // No check against end() is needed, since m holds all the keys of k.
            benchmark::DoNotOptimize(it->second);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_DictInsert_Runtime)->Name("Dict/Insert/Runtime")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_DictInsert_UnorderedMap)->Name("Dict/Insert/UnorderedMap")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_DictLookup_Runtime)->Name("Dict/Lookup/Runtime")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_DictHas_Runtime)->Name("Dict/Has/Runtime")->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_DictLookup_UnorderedMap)->Name("Dict/Lookup/UnorderedMap")->Arg(10)->Arg(1000)->Arg(100000);

// ---------------------------------------------------------------------------
// Retain + release
// ---------------------------------------------------------------------------

void BM_RetainRelease(benchmark::State& state, Value* v) {
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            // Retain comes before release, so the count cannot reach zero and v outlives the loop.
            // The hundred pairs per pass make the cost of the outer loop negligible, and the item
            // count below multiplies by the same 100.
            value_retain(v);
            value_release(v);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

// The baseline for a heap Value: the bare atomic operations in the usual reference-counting
// orders, relaxed for taking a reference and acquire-release for dropping one. Only one thread
// touches the counter, so contention is not measured.
void BM_AtomicPair(benchmark::State& state) {
    std::atomic<int32_t> counter{1};
    for (auto _ : state) {
        for (int i = 0; i < 100; ++i) {
            counter.fetch_add(1, std::memory_order_relaxed);
            counter.fetch_sub(1, std::memory_order_acq_rel);
            benchmark::ClobberMemory();
        }
    }
    state.SetItemsProcessed(state.iterations() * 100);
}

// The macro places the argument inside the registered function, so value_int runs when the
// benchmark does, after main has called runtime_statics_init, and not during static
// initialization.
BENCHMARK_CAPTURE(BM_RetainRelease, immortal_int, value_int(5))->Name("RefCount/ImmortalInt");
BENCHMARK_CAPTURE(BM_RetainRelease, null, value_null())->Name("RefCount/Null");
BENCHMARK_CAPTURE(BM_RetainRelease, heap_int, value_int(1000000))->Name("RefCount/HeapInt");
BENCHMARK(BM_AtomicPair)->Name("RefCount/PlainAtomicPair");

// ---------------------------------------------------------------------------
// Ratios
// ---------------------------------------------------------------------------

class RatioReporter : public CpuTimeRatioReporter {
public:
    // The library calls this after the last run, when the times have been collected. Below 1.00x
    // the first side is faster. Pairs excluded by a command-line filter are skipped.
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\nRatios of CPU time (first / second, same run; CPU time because the machine is shared):\n");
        ratio("Json/Write/Runtime", "Json/Write/RapidJSON");
        ratio("Json/Write/Runtime", "Json/Write/Nlohmann");
        ratio("Json/Read/Runtime", "Json/Read/RapidJSON");
        ratio("Json/Read/Runtime", "Json/Read/Nlohmann");
        ratio("Json/Read/TreeOnlyRuntime", "Json/Read/RapidJSON");
        for (const char* n : {"10", "1000", "100000"}) {
            ratio(std::string("Dict/Insert/Runtime/") + n, std::string("Dict/Insert/UnorderedMap/") + n);
            ratio(std::string("Dict/Lookup/Runtime/") + n, std::string("Dict/Lookup/UnorderedMap/") + n);
            // Has is set against the same unordered_map lookup as Lookup is, so the gap between
            // the two lines shows what handing out a reference costs.
            ratio(std::string("Dict/Has/Runtime/") + n, std::string("Dict/Lookup/UnorderedMap/") + n);
        }
        // Per byte: 10x and 100x more pieces than the smallest chain.
        ratio("Concat/Chain/10000", "Concat/Chain/1000", 10000, 1000, " (time per byte)");
        // Dividing by the number of pieces makes the chains comparable: if 100000 pieces take 120
        // times as long as 1000, this prints 1.20x.
        ratio("Concat/Chain/100000", "Concat/Chain/1000", 100000, 1000, " (time per byte)");
        ratio("RefCount/ImmortalInt", "RefCount/HeapInt");
        ratio("RefCount/Null", "RefCount/HeapInt");
        ratio("RefCount/HeapInt", "RefCount/PlainAtomicPair");
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Comes before the benchmarks run, because their bodies and the lazily built payload and key
    // sets create Values.
    runtime_statics_init();
    RatioReporter reporter;
    return run_benchmarks(argc, argv, reporter);
}
