// A whole process around the index, for timing against plocate's with
// hyperfine (bench/index_compare.sh):
//   index_tool build ROOT SNAPSHOT          reads ROOT, saves the snapshot
//   index_tool query ROOT SNAPSHOT QUERY    loads it, prints the answer
// The snapshot's folder must be private (0700).
#include <cstdio>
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
    fprintf(stderr, "usage: index_tool build ROOT SNAPSHOT | query ROOT SNAPSHOT QUERY\n");
    return 2;
}
