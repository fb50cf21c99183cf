// A whole process around the index, for timing against plocate's with
// hyperfine (bench/index_compare.sh):
//   index_tool build ROOT SNAPSHOT          reads ROOT, saves the snapshot
//   index_tool query ROOT SNAPSHOT QUERY    loads it, prints the answer
//   index_tool probe ROOT SNAPSHOT QUERY    the time of each step of an
//                                           answer from the snapshot
// The snapshot's folder must be private (0700).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "index/index.h"

int main(int argc, char** argv) {
    if (argc >= 4 && strcmp(argv[1], "build") == 0) {
        tarv_index::Scope s;
        s.roots = {argv[2]};
        return tarv_index::Generation::build(s)->save(argv[3]) ? 0 : 1;
    }
    if (argc >= 5 && strcmp(argv[1], "query") == 0) {
        tarv_index::Scope s;
        s.roots = {argv[2]};
        std::string why;
        const auto g = tarv_index::Generation::load(argv[3], s, &why);
        if (!g) {
            fprintf(stderr, "index_tool: snapshot refused: %s\n", why.c_str());
            return 1;
        }
        const tarv_index::Answer a = g->query(argv[4], 12000);
        std::string out;
        for (const std::string& p : a.paths) {
            out += p;
            out += '\n';
        }
        fwrite(out.data(), 1, out.size(), stdout);
        return 0;
    }
    if (argc >= 5 && strcmp(argv[1], "probe") == 0) {
        tarv_index::Scope s;
        s.roots = {argv[2]};
        using clock = std::chrono::steady_clock;
        auto ms = [](clock::time_point a, clock::time_point b) {
            return std::chrono::duration<double, std::milli>(b - a).count();
        };
        const auto t0 = clock::now();
        const auto g = tarv_index::Generation::load(argv[3], s);
        const auto t1 = clock::now();
        if (!g) return 1;
        const bool same = g->unchanged_on_disk(argc > 5 ? unsigned(atoi(argv[5])) : 8);
        const auto t2 = clock::now();
        const tarv_index::Answer a = g->query(argv[4], 12000, 8);
        const auto t3 = clock::now();
        printf("load %.1f ms, unchanged_on_disk %.1f ms (%s), query %.1f ms (%zu paths)\n", ms(t0, t1), ms(t1, t2),
               same ? "unchanged" : "changed", ms(t2, t3), a.paths.size());
        return 0;
    }
    fprintf(stderr, "usage: index_tool build ROOT SNAPSHOT | query|probe ROOT SNAPSHOT QUERY\n");
    return 2;
}
