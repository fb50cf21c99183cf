// The walk on several threads finds what the walk on one thread finds: the
// same files, each once, the same folders counted as unreadable, the cap
// exact, whatever the links, loops, unreadable folders, bind mounts and
// folders changing meanwhile. (The order of the lines is free: the bar
// orders a result itself.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/walker.h"
#include "scope/mounts_posix.h"
#include "scope/walk_pool.h"
#include "tests/helper/in_child.h"
#include "tests/helper/test_tree.h"
#include "tests/helper/walk_run.h"

using namespace tarv_helper;
using tarv_scope::excluded_mount_points;
using tarv_test::in_child;
using tarv_test::TempTree;

namespace {

// What a walk found, in a form that two walks can be compared by.
struct Found {
    std::vector<std::string> paths;  // sorted
    bool duplicates = false;
    bool well_formed = false;
    bool limited = false;
    uint64_t reported = 0;
    uint64_t unreadable = 0;

    bool operator==(const Found& o) const {
        return paths == o.paths && duplicates == o.duplicates && well_formed == o.well_formed && limited == o.limited &&
               reported == o.reported && unreadable == o.unreadable;
    }
    std::string text() const {
        std::ostringstream s;
        s << "limited " << limited << " reported " << reported << " unreadable " << unreadable << " duplicates "
          << duplicates << " well_formed " << well_formed << "\n";
        for (const std::string& p : paths) s << p << "\n";
        return s.str();
    }
};

std::ostream& operator<<(std::ostream& os, const Found& f) { return os << f.text(); }

// threads 1 is the walk in its documented order; any other count shares
// the walk from the first folder on, so that small trees use every thread.
Found walk_with(WalkOptions opt, const std::string& query, unsigned threads) {
    opt.threads = threads;
    opt.solo_folders = threads == 1 ? UINT64_MAX : 0;
    const tarv_test::WalkRun r = tarv_test::walk_into(memfd_create("walk-out", MFD_CLOEXEC), opt, query);
    Found f;
    f.paths = tarv_test::sorted(r.paths);
    f.duplicates = std::set<std::string>(f.paths.begin(), f.paths.end()).size() != f.paths.size();
    f.well_formed = r.well_formed;
    f.limited = r.result.limited;
    f.reported = r.result.reported;
    f.unreadable = r.result.unreadable;
    return f;
}

WalkOptions options(std::vector<std::string> roots) {
    WalkOptions opt;
    opt.roots = std::move(roots);
    opt.timeout_ms = 600000;
    opt.max_results = 1000000;
    return opt;
}

constexpr unsigned kThreadCounts[] = {2, 3, 4, 8};
constexpr int kRepeats = 5;

// Every thread count, several times (the threads meet differently each
// time), against the one-thread walk.
void expect_same_as_one_thread(const WalkOptions& opt, const std::string& query, const Found& one) {
    for (unsigned threads : kThreadCounts)
        for (int i = 0; i < kRepeats; ++i) EXPECT_EQ(walk_with(opt, query, threads), one) << threads << " threads";
}

// A tree wide and deep enough that the threads share it: 6 x 6 folders of
// 8 files each below two roots, one name in four holding "q".
void build_wide_tree(const TempTree& t) {
    for (const char* root : {"r1", "r2"})
        for (int a = 0; a < 6; ++a)
            for (int b = 0; b < 6; ++b)
                for (int f = 0; f < 8; ++f)
                    t.file(std::string(root) + "/a" + std::to_string(a) + "/b" + std::to_string(b) + "/" +
                           (f % 4 == 0 ? "q-" : "n-") + std::to_string(f));
}

// In the child: the one-thread walk, then each other thread count's walk,
// "same" or "differs" and both results.
std::string compare_in_child(const WalkOptions& opt, const std::string& query) {
    const Found one = walk_with(opt, query, 1);
    std::string text = one.text();
    for (unsigned threads : kThreadCounts)
        for (int i = 0; i < kRepeats; ++i) {
            const Found many = walk_with(opt, query, threads);
            if (!(many == one)) return text + "differs with " + std::to_string(threads) + " threads:\n" + many.text();
        }
    return text + "same";
}

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(WalkerThreads, LinksLoopsAndDanglingLinksGiveTheSameFiles) {
    TempTree t;
    build_wide_tree(t);
    t.file("outside/q-target.txt");
    t.file("outside/deep/q-behind-a-folder-link.txt");
    for (int a = 0; a < 6; ++a) {
        const std::string d = "r1/a" + std::to_string(a) + "/";
        t.link(t.path("outside/q-target.txt"), d + "q-file-link");  // reported by its own path
        t.link(t.path("outside/deep"), d + "q-folder-link");        // never entered
        t.link(t.path("outside/missing"), d + "q-dangling");        // not reported
        t.link("../..", d + "b0/q-up-loop");                        // a loop through a link
        t.link("q-loop-b", d + "q-loop-a");                         // links that lead round
        t.link("q-loop-a", d + "q-loop-b");
    }
    t.link(t.path("r1"), "r2/q-root-loop");
    const WalkOptions opt = options({t.path("r1"), t.path("r2")});

    const Found one = walk_with(opt, "q", 1);
    ASSERT_TRUE(one.well_formed);
    // The one-thread walk itself against the plain model of the walk.
    const std::vector<std::string> model =
        tarv_test::sorted(tarv_test::model_walk(opt.roots, [](const std::string& n) { return n[0] == 'q'; }));
    EXPECT_EQ(one.paths, model);
    EXPECT_EQ(one.paths.size(), 2u * 36 * 2 + 6);  // two "q-" files per folder, six file links
    EXPECT_FALSE(one.duplicates);
    EXPECT_FALSE(one.limited);
    EXPECT_EQ(one.reported, one.paths.size());
    for (const std::string& p : one.paths) EXPECT_FALSE(ends_with(p, "q-behind-a-folder-link.txt")) << p;
    expect_same_as_one_thread(opt, "q", one);

    // Nested roots: each path once, on any number of threads.
    const WalkOptions nested = options({t.path("r1"), t.path("r1/a2"), t.path("r1/a2/b3"), t.path("r2")});
    const Found nested_one = walk_with(nested, "q", 1);
    EXPECT_EQ(nested_one.paths, one.paths);
    expect_same_as_one_thread(nested, "q", nested_one);

    // Folders left out, and a handle budget that makes subfolders open by
    // their full path.
    WalkOptions skipping = opt;
    skipping.skip_dirs = {t.path("r1/a1"), t.path("r2/a5/b5")};
    skipping.max_held_fds = 1;
    const Found skipping_one = walk_with(skipping, "q", 1);
    EXPECT_EQ(skipping_one.paths.size(), one.paths.size() - (2 * 6 + 1) - 2);
    expect_same_as_one_thread(skipping, "q", skipping_one);
}

// Every name matches "-", so the threads meet where they report and the
// last places under the cap are raced for.
TEST(WalkerThreads, CapIsExactAndBudgetHolds) {
    TempTree t;
    build_wide_tree(t);
    WalkOptions opt = options({t.path("r1"), t.path("r2")});
    const Found all = walk_with(opt, "-", 1);
    ASSERT_EQ(all.paths.size(), 576u);
    for (unsigned threads : {1u, 2u, 4u, 8u}) {
        for (uint64_t cap : {uint64_t(0), uint64_t(1), uint64_t(7), uint64_t(300), uint64_t(575)}) {
            opt.max_results = cap;
            for (int i = 0; i < 4 * kRepeats; ++i) {
                const Found capped = walk_with(opt, "-", threads);
                EXPECT_TRUE(capped.limited) << threads << " threads, cap " << cap;
                EXPECT_FALSE(capped.duplicates);
                ASSERT_EQ(capped.paths.size(), cap) << threads << " threads";
                EXPECT_EQ(capped.reported, cap);
                for (const std::string& p : capped.paths)
                    EXPECT_TRUE(std::binary_search(all.paths.begin(), all.paths.end(), p)) << p;
            }
        }
        opt.max_results = 577;
        EXPECT_EQ(walk_with(opt, "-", threads), all) << threads << " threads";
        opt.timeout_ms = 0;
        const Found timed = walk_with(opt, "-", threads);
        EXPECT_TRUE(timed.limited);
        EXPECT_TRUE(timed.paths.empty());
        opt.timeout_ms = 600000;
    }
}

// A desktop with more matches than the cap: the walk keeps the best-ranked
// of all of them, whatever order the folders are read in, and says the
// result is limited. (The first 12,000 found used to be kept, which left out
// file_00000 on such a desktop.)
TEST(WalkerThreads, CapKeepsTheBestRankedOfAllMatches) {
    TempTree t;
    std::vector<std::string> all;
    // The equal name sits in the folder read last by one thread.
    all.push_back(t.file("desk/a-first/file.txt"));
    for (int i = 0; i < 20000; ++i) {
        char name[32];
        snprintf(name, sizeof name, "file_%05d.txt", 19999 - i);  // the best ones made last
        // Half on the desktop itself, half in folders for the other threads.
        all.push_back(t.file(i < 10000 ? std::string("desk/s") + std::to_string(i % 40) + "/" + name
                                       : std::string("desk/") + name));
    }
    all.push_back(t.file("desk/profile.cfg"));
    t.file("desk/other.txt");
    WalkOptions opt = options({t.path("desk")});
    for (uint64_t cap : {uint64_t(12000), uint64_t(1), uint64_t(20002), uint64_t(30000)}) {
        opt.max_results = cap;
        const Found one = walk_with(opt, "file", 1);
        const std::vector<std::string> want = tarv_test::best_ranked(all, "file", cap);
        EXPECT_EQ(one.paths, want) << "cap " << cap;
        EXPECT_EQ(one.limited, cap < all.size()) << "cap " << cap;
        EXPECT_EQ(one.reported, want.size());
        for (unsigned threads : {2u, 4u, 8u}) EXPECT_EQ(walk_with(opt, "file", threads), one) << threads << " threads";
    }
    opt.max_results = 12000;
    const std::vector<std::string> best = walk_with(opt, "file", 4).paths;
    for (const char* kept : {"desk/a-first/file.txt", "desk/file_00000.txt", "desk/file_00001.txt",
                             "desk/file_00005.txt", "desk/file_09999.txt"})
        EXPECT_TRUE(std::binary_search(best.begin(), best.end(), t.path(kept))) << kept;
    EXPECT_FALSE(std::binary_search(best.begin(), best.end(), t.path("desk/profile.cfg")));
}

TEST(WalkerThreads, DefaultThreadCount) {
    struct Case {
        unsigned requested, processors, threads;
    } cases[] = {
        {0, 0, 4}, {0, 1, 4}, {0, 2, 4},  // the disk is the limit: more threads than processors
        {0, 3, 3}, {0, 8, 8}, {0, 15, 8}, {1, 2, 1}, {6, 2, 6}, {500, 1, kMaxWalkThreads},
    };
    for (const Case& c : cases)
        EXPECT_EQ(walk_thread_count(c.requested, c.processors), c.threads) << c.requested << " " << c.processors;
}

// A user who may not read some folders: they are skipped and counted, once
// each, on any number of threads. Root reads every folder, so as root the
// walks run in a child as another user.
TEST(WalkerThreads, UnreadableFoldersAreCountedOnce) {
    TempTree t;
    build_wide_tree(t);
    for (const char* d : {"r1/a0", "r1/a3/b2", "r2/a1/b1", "r2/a1/b4"}) ASSERT_EQ(chmod(t.path(d).c_str(), 0), 0);
    ASSERT_EQ(chmod(t.path("r2/a4/b0").c_str(), 0300), 0);  // may be entered, not listed
    const WalkOptions opt = options({t.path("r1"), t.path("r2")});
    const int nobody = geteuid() == 0 ? 65534 : -1;
    const std::string text = in_child([&] {
        if (nobody >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(nobody)) != 0 || setuid(uid_t(nobody)) != 0))
            return std::string("skip: cannot become user 65534");
        if (access(t.path("r1").c_str(), R_OK | X_OK) != 0) return std::string("skip: the tree cannot be read");
        return compare_in_child(opt, "q");
    });
    if (text.rfind("skip: ", 0) == 0) GTEST_SKIP() << text;
    ASSERT_TRUE(ends_with(text, "same")) << text;
    // Five folders could not be read; their files, and those of a0's six
    // subfolders, are missing: 144 - 12 - 4 * 2.
    EXPECT_EQ(text.rfind("limited 0 reported 124 unreadable 5 duplicates 0 well_formed 1\n", 0), 0u) << text;
}

// A folder bound into the tree a second time (and the tree bound into
// itself) is walked once: the mount table says which mounts are second
// views, the walk leaves them out, on any number of threads. The mounts
// live in a mount namespace of the child's own.
TEST(WalkerThreads, BindMountsAreWalkedOnce) {
    TempTree t;
    build_wide_tree(t);
    t.dir("r1/a0/bound-again");
    t.dir("r2/a3/b1/tree-again");
    const std::string text = in_child([&] {
        if (unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace (" + std::string(strerror(errno)) + ")";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::string("skip: mount private");
        if (mount(t.path("r2/a2").c_str(), t.path("r1/a0/bound-again").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(t.path("").c_str(), t.path("r2/a3/b1/tree-again").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "skip: bind mount (" + std::string(strerror(errno)) + ")";
        std::ifstream in("/proc/self/mountinfo");
        std::stringstream table;
        table << in.rdbuf();
        WalkOptions opt = options({t.path("r1"), t.path("r2")});
        opt.skip_dirs = excluded_mount_points(table.str());
        std::string left_out;
        for (const std::string& s : opt.skip_dirs)
            if (s == t.path("r1/a0/bound-again") || s == t.path("r2/a3/b1/tree-again"))
                left_out += "left out " + s + "\n";
        return left_out + compare_in_child(opt, "q");
    });
    if (text.rfind("skip: ", 0) == 0) GTEST_SKIP() << text;
    ASSERT_TRUE(ends_with(text, "same")) << text;
    EXPECT_NE(text.find("left out " + t.path("r1/a0/bound-again") + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("left out " + t.path("r2/a3/b1/tree-again") + "\n"), std::string::npos) << text;
    // Both second views are left out, so the files are those of the tree.
    EXPECT_NE(text.find("limited 0 reported 144 unreadable 0 duplicates 0"), std::string::npos) << text;
}

// Files come and go and folders are made and removed while the threads
// walk: no crash, no path twice, and every file that was there throughout
// is found.
TEST(WalkerThreads, FoldersChangingDuringTheWalk) {
    TempTree t;
    build_wide_tree(t);
    std::vector<std::string> stable;
    for (int c = 0; c < 4; ++c) {
        for (int f = 0; f < 30; ++f)
            stable.push_back(t.file("r1/churn" + std::to_string(c) + "/q-stable-" + std::to_string(f)));
        stable.push_back(t.file("r1/churn" + std::to_string(c) + "/keep/q-stable-deep"));
    }
    std::atomic<bool> done{false};
    std::thread churn([&] {
        for (unsigned i = 0; !done.load(); ++i) {
            const std::string d = t.path("r1/churn" + std::to_string(i % 4));
            const std::string n = std::to_string(i % 50);
            if ((i / 200) % 2 == 0) {
                close(open((d + "/q-come-and-go-" + n).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
                mkdir((d + "/dir-" + n).c_str(), 0755);
                close(open((d + "/dir-" + n + "/q-inside").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
            } else {
                unlink((d + "/q-come-and-go-" + n).c_str());
                unlink((d + "/dir-" + n + "/q-inside").c_str());
                rmdir((d + "/dir-" + n).c_str());
            }
        }
    });
    const WalkOptions opt = options({t.path("r1"), t.path("r2")});
    for (unsigned threads : {1u, 2u, 4u, 8u}) {
        for (int i = 0; i < 4 * kRepeats; ++i) {
            const Found f = walk_with(opt, "q", threads);
            EXPECT_TRUE(f.well_formed);
            EXPECT_FALSE(f.duplicates) << threads << " threads";
            EXPECT_FALSE(f.limited);
            EXPECT_EQ(f.reported, f.paths.size());
            EXPECT_EQ(f.unreadable, 0u);
            for (const std::string& s : stable)
                EXPECT_TRUE(std::binary_search(f.paths.begin(), f.paths.end(), s))
                    << s << ", " << threads << " threads";
        }
    }
    done = true;
    churn.join();
}
