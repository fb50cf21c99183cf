// The live index following a tree, as the index process runs it:
//   follow_live TREE fresh ROUNDS   a file made, renamed and deleted on the
//                                   desktop TREE/home/u/Desktop: the time
//                                   until the index answers with it (or
//                                   holds it no more)
//   follow_live TREE idle SECONDS   the CPU time of the whole process while
//                                   it follows an unchanging tree, sweeps
//                                   included (after the first generation)
//   follow_live TREE build          one first build at idle priority
// bench/follow_compare.sh runs them side by side.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "index/live.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// User and system time of every thread in the process, so the index's own threads count too.
// Seconds and microseconds are scaled apart: 1 s and 250,000 us give 1000 + 250 = 1250 ms.
double process_cpu_ms() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// Polls every millisecond; the milliseconds it took, or -1 after 30 s.
double wait_ms(const std::function<bool()>& done) {
    const Clock::time_point start = Clock::now();
    while (!done()) {
        // The limit is checked only after a failed poll, so a condition that already holds returns
        // at once, near 0 ms.
        if (ms_since(start) > 30000) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return ms_since(start);
}

void print_status(const tarv_index::LiveIndex& live) {
    // One copy of the status feeds the whole line; the casts make each counter fit %llu whatever
    // its own width.
    const tarv_index::LiveStatus s = live.status();
    std::printf(
        "files %llu folders %llu; marks %llu of a budget of %llu (limit %llu, held elsewhere %llu); desktop "
        "folders %llu marked %llu; sweeps %llu full %llu merges %llu events %llu overflows %llu\n",
        (unsigned long long)s.files, (unsigned long long)s.folders, (unsigned long long)s.follow.folders_marked,
        (unsigned long long)s.follow.watch_budget, (unsigned long long)s.follow.watch_limit,
        (unsigned long long)s.follow.watches_elsewhere, (unsigned long long)s.follow.desktop_folders,
        (unsigned long long)s.follow.desktop_folders_marked, (unsigned long long)s.follow.sweeps,
        (unsigned long long)s.follow.full_sweeps, (unsigned long long)s.follow.merges,
        (unsigned long long)s.follow.events, (unsigned long long)s.follow.overflows);
}

// Takes the samples by value, so sorting leaves the caller's vector in the order of the rounds.
// The percentiles are plain indexes: with 10 samples the median is ms[5], the sixth smallest, and
// the 90th is ms[9], the same as the max.
void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    if (ms.empty()) return;
    std::printf("  %-34s median %7.1f ms  90th %7.1f ms  max %7.1f ms   max / 1 s goal %.3fx\n", what,
                ms[ms.size() / 2], ms[ms.size() * 9 / 10], ms.back(), ms.back() / 1000.0);
}

// Dereferences the current generation, so call it only once one exists.
bool found(const tarv_index::LiveIndex& live, const std::string& name) {
    return !live.current()->query(name, 10).paths.empty();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: follow_live TREE fresh ROUNDS | idle SECONDS | build\n");
        return 2;
    }
    const std::string tree = argv[1], mode = argv[2];
    tarv_index::LiveOptions o;
    o.scope.roots = {tree};
    o.desktops = {tree + "/home/u/Desktop"};
    o.follow = mode != "build";
    tarv_index::LiveIndex live(o);
    // Taken before start(), so both the build time and the "following after" time include starting
    // the index.
    const Clock::time_point start = Clock::now();
    live.start();
    if (mode == "build") {
        wait_ms([&] { return live.current() != nullptr; });
        std::printf("first build at idle priority: %.0f ms\n", ms_since(start));
        return 0;
    }
    wait_ms([&] { return live.status().follow.following; });
    // The marks are placed and the folders looked at once; what that
    // found is merged.
    uint64_t merges = ~0ull;
    // The count starts at a value no real count reaches, so the body runs at least once. The loop
    // ends when two readings 500 ms apart agree.
    while (live.status().follow.merges != merges) {
        merges = live.status().follow.merges;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    std::printf("following after %.0f ms: ", ms_since(start));
    print_status(live);

    if (mode == "fresh") {
        const int rounds = argc > 3 ? atoi(argv[3]) : 10;
        std::vector<double> made, renamed, deleted;
        for (int i = 0; i < rounds; ++i) {
            // The round number and the "-zq" after it keep names apart: "fresh-made-1-zq.txt" is
            // not a part of "fresh-made-11-zq.txt", so another round's file can't answer for this
            // one.
            const std::string a = "fresh-made-" + std::to_string(i) + "-zq.txt";
            const std::string b = "fresh-renamed-" + std::to_string(i) + "-zq.txt";
            const std::string pa = o.desktops[0] + "/" + a, pb = o.desktops[0] + "/" + b;
            FILE* f = fopen(pa.c_str(), "w");
            if (!f) return 1;
            fclose(f);
            // The clock starts inside wait_ms, after the file is closed, so making the file is not
            // counted.
            made.push_back(wait_ms([&] { return found(live, a); }));
            rename(pa.c_str(), pb.c_str());
            renamed.push_back(wait_ms([&] { return found(live, b); }));
            // Deletion is judged by the file count, since a query looks at its paths on disk and
            // could drop the file before the index has. The count must be read before the unlink,
            // and nothing else in the tree may change meanwhile: from 1000 files, the wait ends at
            // 999.
            const size_t files = live.current()->files();
            unlink(pb.c_str());
            deleted.push_back(wait_ms([&] { return live.current()->files() + 1 == files; }));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        std::printf("freshness on the desktop, %d rounds:\n", rounds);
        report("made -> in the answer", made);
        report("renamed -> new name in the answer", renamed);
        report("deleted -> out of the index", deleted);
        print_status(live);
    } else if (mode == "idle") {
        const double seconds = argc > 3 ? atof(argv[3]) : 60;
        const tarv_index::LiveStatus before = live.status();
        // The CPU readings sit inside the two status calls, so the cost of those calls stays out
        // of the figure.
        const double cpu = process_cpu_ms();
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        const double used = process_cpu_ms() - cpu;
        const tarv_index::LiveStatus after = live.status();
        // Milliseconds of CPU over seconds * 10 is a percentage: 600 ms in 60 s is 600 / 600 = 1
        // %, half the 2 % goal, printed as 0.500x.
        std::printf("idle %.0f s: CPU %.1f ms = %.3f %% of one core (%.3fx the 2 %% goal); sweeps %llu, merges %llu\n",
                    seconds, used, used / (seconds * 10), used / (seconds * 10) / 2,
                    (unsigned long long)(after.follow.sweeps - before.follow.sweeps),
                    (unsigned long long)(after.follow.merges - before.follow.merges));
    }
    live.stop();
    return 0;
}
