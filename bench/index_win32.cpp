// The index on Windows against the Windows walk, in one process on one tree
// (bench/index_wine.sh runs it under Wine on a tree of
// bench/make_system_tree.c's shape): a full build against a walk, a
// catch-up that finds nothing changed and the follower's reading of one
// folder against the build, and queries against the walk for the same
// query. Medians of REPS runs, milliseconds, then ratios. Queries check
// each path handed out on one thread.
//
//   index_win32 ROOT [REPS]
#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unordered_map>
#include <vector>

#include "helper/output.h"
#include "helper/walker.h"
#include "index/build_win32.h"
#include "index/index.h"
#include "text/matcher.h"

namespace {

double now_ms() {
    LARGE_INTEGER f, c;
    QueryPerformanceFrequency(&f);
    QueryPerformanceCounter(&c);
    return double(c.QuadPart) * 1000.0 / double(f.QuadPart);
}

template <class Fn>
double median_ms(int reps, Fn fn) {
    std::vector<double> t;
    for (int i = 0; i < reps; ++i) {
        const double start = now_ms();
        fn();
        t.push_back(now_ms() - start);
    }
    std::sort(t.begin(), t.end());
    return t[t.size() / 2];
}

// The walk of the search helper, its output thrown away, with the cap the
// bar uses.
void walk(const tarv_index::Scope& scope, const char* query, int nul) {
    tarv_helper::WalkOptions o;
    o.roots = scope.roots;
    o.timeout_ms = 600000;
    o.max_results = 12000;
    tarv_helper::Output out(nul);
    tarv_text::Matcher m(query);
    tarv_helper::walk(o, m, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        fprintf(stderr, "usage: index_win32 ROOT [REPS]\n");
        return 2;
    }
    const int reps = argc > 2 ? std::max(1, atoi(argv[2])) : 5;
    tarv_index::Scope scope;
    scope.roots = {argv[1]};
    const int nul = _open("NUL", _O_WRONLY);

    tarv_index::GenerationPtr g;
    const double walk_ms = median_ms(reps, [&] { walk(scope, "zq-no-such-name", nul); });
    const double build_ms = median_ms(reps, [&] { g = tarv_index::Generation::build(scope); });
    tarv_index::BuildOptions trusted;
    trusted.untrusted_recent_ms = 0;  // the tree was made before the run
    g = tarv_index::Generation::build(scope, trusted);
    const double catch_up_ms = median_ms(reps, [&] { (void)tarv_index::Generation::catch_up(*g, scope, trusted); });
    // The folder that holds the most files: the follower's worst single
    // folder to read again.
    std::string busiest = scope.roots[0];
    {
        std::unordered_map<std::string, size_t> files_in;
        size_t most = 0;
        for (uint32_t e = 0; e < g->entries(); ++e) {
            const std::string p = g->path_of(e);
            const size_t cut = p.rfind('\\');
            if (cut == std::string::npos) continue;
            const size_t n = ++files_in[p.substr(0, cut)];
            if (n > most) {
                most = n;
                busiest = p.substr(0, cut);
            }
        }
    }
    const std::vector<std::string> one = {busiest};
    const double again_ms = median_ms(reps, [&] { (void)tarv_index::read_again(*g, scope, one, trusted); });

    printf("tree %s: %zu entries, %zu files, %zu folders, index %.1f MB (%.0f bytes per entry)\n", argv[1],
           g->entries(), g->files(), g->folders(), g->bytes() / 1e6, double(g->bytes()) / double(g->entries()));
    printf("| what | index | baseline | ratio |\n|---|---|---|---|\n");
    printf("| full build | %.1f ms | walk, no match %.1f ms | %.2fx |\n", build_ms, walk_ms, build_ms / walk_ms);
    printf("| catch-up, nothing changed | %.1f ms | full build %.1f ms | %.2fx |\n", catch_up_ms, build_ms,
           catch_up_ms / build_ms);
    printf("| follower: one folder read again | %.1f ms | full build %.1f ms | %.2fx |\n", again_ms, build_ms,
           again_ms / build_ms);
    for (const char* q : {"kiwi-unique-7f3a", "invoice-final", "qz", "\xE6\x8A\xA5\xE5\x91\x8A", "data"}) {
        size_t hits = 0;
        const double index_ms = median_ms(reps, [&] { hits = g->query(q, 12000).paths.size(); });
        const double walked_ms = median_ms(reps, [&] { walk(scope, q, nul); });
        printf("| query \"%s\" (%zu) | %.2f ms | walk %.1f ms | %.4fx |\n", q, hits, index_ms, walked_ms,
               index_ms / walked_ms);
    }
    return 0;
}
