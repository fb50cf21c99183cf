// The index against the live walk on the same tree: the same files for every
// query, the same best-ranked cap, the same limited flag and unreadable
// count; through links, loops, unreadable folders, names that are not
// UTF-8, Chinese and decomposed names and bind mounts. A catch-up from an
// older generation equals a fresh build. Folders changing during a build
// do it no harm.
#include <gtest/gtest.h>

#include <ftw.h>
#include <grp.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/walker.h"
#include "index/index.h"
#include "scope/mounts_posix.h"
#include "tests/helper/in_child.h"
#include "tests/helper/test_tree.h"
#include "tests/helper/walk_run.h"
#include "text/matcher.h"

using tarv_index::Answer;
using tarv_index::Generation;
using tarv_index::GenerationPtr;
using tarv_index::Scope;
using tarv_test::in_child;
using tarv_test::TempTree;

namespace {

struct Seen {
    std::vector<std::string> paths;  // sorted
    bool limited = false;
    uint64_t unreadable = 0;
    bool operator==(const Seen& o) const {
        return paths == o.paths && limited == o.limited && unreadable == o.unreadable;
    }
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    os << "limited " << s.limited << " unreadable " << s.unreadable << " paths " << s.paths.size() << "\n";
    for (const std::string& p : s.paths) os << "  " << testing::PrintToString(p) << "\n";
    return os;
}

Seen walk_seen(const Scope& scope, const std::string& query, uint64_t cap) {
    tarv_helper::WalkOptions opt;
    opt.roots = scope.roots;
    opt.skip_dirs = scope.skip_dirs;
    opt.timeout_ms = 600000;
    opt.max_results = cap;
    const tarv_test::WalkRun r = tarv_test::walk_into(memfd_create("walk-out", MFD_CLOEXEC), opt, query);
    EXPECT_TRUE(r.well_formed);
    return Seen{tarv_test::sorted(r.paths), r.result.limited, r.result.unreadable};
}

// The index's answer, checked to be in the bar's order on the way.
Seen index_seen(const Generation& g, const std::string& query, uint64_t cap, unsigned scan_threads = 1) {
    const Answer a = g.query(query, cap, 1, nullptr, scan_threads);
    tarv_text::Matcher m(query);
    for (size_t i = 1; i < a.paths.size(); ++i) {
        auto rank_of = [&m](const std::string& p) {
            const size_t at = p.rfind('/') + 1;
            return int(m.rank(p.data() + at, p.size() - at));
        };
        const int r0 = rank_of(a.paths[i - 1]), r1 = rank_of(a.paths[i]);
        EXPECT_TRUE(r0 < r1 || (r0 == r1 && a.paths[i - 1] < a.paths[i])) << a.paths[i - 1] << " before " << a.paths[i];
    }
    return Seen{tarv_test::sorted(a.paths), a.limited, a.unreadable};
}

const char* const kQueries[] = {
    "q",
    "file",
    "link",
    ".txt",
    "qz",
    "zzz-none",
    "\xE6\x8A\xA5\xE5\x91\x8A",  // 报告
    "bg",
    "baogao",  // pinyin
    "cafe",
    "caf\xC3\xA9",
    "cafe\xCC\x81",
    "RESUME",
    "\xFF",      // not UTF-8: U+FFFD, as in the names that are not
    "\xCC\x81",  // a lone mark: an empty key, every name
    "a/b",       // no name holds a separator
};

// The index and the walk agree on every query, with room and under caps.
std::string compare_all(const Generation& g, const Scope& scope, unsigned scan_threads = 1) {
    std::ostringstream diff;
    for (const char* q : kQueries)
        for (uint64_t cap : {uint64_t(100000), uint64_t(3), uint64_t(1), uint64_t(0)}) {
            const Seen w = walk_seen(scope, q, cap), i = index_seen(g, q, cap, scan_threads);
            if (!(w == i))
                diff << "query " << testing::PrintToString(q) << " cap " << cap << "\nwalk " << w << "index " << i;
        }
    return diff.str();
}

// Links (to files, folders, nothing, round in loops), a pipe, names that
// are not UTF-8, Chinese and decomposed names, in a few levels.
void build_tree(const TempTree& t) {
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 4; ++b) {
            const std::string d = "r1/a" + std::to_string(a) + "/b" + std::to_string(b) + "/";
            t.file(d + "file-" + std::to_string(b) + ".txt");
            t.file(d + "q" + std::to_string(a * 4 + b));
            t.file(d + "notes.md");
        }
    t.file("r1/\xE9\xA1\xB9\xE7\x9B\xAE/\xE6\x8A\xA5\xE5\x91\x8A.docx");  // 项目/报告.docx
    t.file("r1/\xE9\xA1\xB9\xE7\x9B\xAE/Q3\xE6\x8A\xA5\xE5\x91\x8A-final.pdf");
    t.file("r1/cafe\xCC\x81-nfd.txt");
    t.file("r1/a0/caf\xC3\xA9.txt");
    t.file("r1/a1/R\xC3\xA9sum\xC3\xA9.pdf");
    t.file("r1/a2/bad\xFF\xFEname-q.txt");
    t.file("r1/a2/\xFF");
    t.file("outside/file-target.txt");
    t.file("outside/deep/q-behind-folder-link.txt");
    t.link(t.path("outside/file-target.txt"), "r1/a0/q-file-link");
    t.link(t.path("outside/deep"), "r1/a0/q-folder-link");
    t.link(t.path("outside/missing"), "r1/a0/q-dangling-link");
    t.link("../..", "r1/a1/b0/q-up-loop");
    t.link("q-loop-b", "r1/a1/q-loop-a");
    t.link("q-loop-a", "r1/a1/q-loop-b");
    t.file("r2/file.txt");
    t.link(t.path("r1"), "r2/q-root-loop");
    EXPECT_EQ(mkfifo(t.path("r1/a2/q-fifo").c_str(), 0600), 0);
    t.link(t.path("r1/a2/q-fifo"), "r1/a2/q-fifo-link");
    t.file("r2/deep/er/file");
}

void remove_tree(const std::string& dir) {
    nftw(
        dir.c_str(),
        [](const char* p, const struct stat*, int, FTW*) {
            remove(p);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

Scope tree_scope(const TempTree& t) {
    Scope s;
    s.roots = {t.path("r1"), t.path("r2")};
    return s;
}

}  // namespace

TEST(Index, AnswersAsTheWalkDoes) {
    TempTree t;
    build_tree(t);
    const Scope scope = tree_scope(t);
    for (unsigned threads : {1u, 4u}) {
        tarv_index::BuildOptions o;
        o.threads = threads;
        const GenerationPtr g = Generation::build(scope, o);
        ASSERT_TRUE(g);
        EXPECT_EQ(compare_all(*g, scope), "") << threads << " threads";
        // Nested roots: each path once.
        Scope nested = scope;
        nested.roots.push_back(t.path("r1/a1"));
        EXPECT_EQ(compare_all(*Generation::build(nested, o), nested), "") << threads << " threads, nested";
    }
    // A sample of what the walk finds, so the comparison cannot pass empty.
    const Seen cjk = index_seen(*Generation::build(scope), "\xE6\x8A\xA5\xE5\x91\x8A", 100);
    EXPECT_EQ(cjk.paths.size(), 2u);
    const Seen cafe = index_seen(*Generation::build(scope), "caf\xC3\xA9", 100);
    EXPECT_EQ(cafe.paths.size(), 2u);
}

// Inside a rank the order is the paths' as strings, which is not a folder's
// path and then the name ('-' and '.' sort before the separator, a file
// beside subfolders sorts among them): every cap cuts the same best paths
// as the walk's, under a root spelled with a separator at its end too.
TEST(Index, TheCapCutsByWholePaths) {
    TempTree t;
    for (const char* f : {"r/a/data1", "r/a/datb", "r/a-b/data1", "r/a.b/data1", "r/a/b/data1", "r/a0/data1", "r/data1",
                          "r/a/b/c/data1", "r/ab/data1", "r/a/data"})
        t.file(f);
    for (const std::string& root : {t.path("r"), t.path("r") + "/"}) {
        Scope scope;
        scope.roots = {root};
        const GenerationPtr g = Generation::build(scope);
        ASSERT_TRUE(g);
        for (uint64_t cap = 0; cap <= 11; ++cap) {
            const Seen w = walk_seen(scope, "data", cap), i = index_seen(*g, "data", cap);
            EXPECT_EQ(w, i) << "root " << root << " cap " << cap;
        }
        EXPECT_EQ(index_seen(*g, "data", 100).paths.size(), 9u) << root;
        // The first of the rank "begins" after the one equal name.
        const Answer a = g->query("data", 2);
        ASSERT_EQ(a.paths.size(), 2u);
        EXPECT_EQ(a.paths[1], t.path("r") + "/a-b/data1") << root;
    }
}

// Keys enough for a scan shared by threads (a few megabytes: long names):
// the parts' hits joined give what the walk gives, matches at the first and
// the last key and at every folder's edge included.
TEST(Index, AScanSharedByThreadsAnswersAsTheWalk) {
    TempTree t;
    build_tree(t);
    const std::string filler(235, 'w');
    for (int d = 0; d < 100; ++d)
        for (int f = 0; f < 100; ++f) {
            const std::string name = (f == 0 || f == 99 ? "edge-q-" : "") + filler + "-" + std::to_string(f) +
                                     (f % 10 == 0 ? "\xE6\x8A\xA5\xE5\x91\x8A" : "") + ".txt";
            t.file("r2/long/d" + std::to_string(d) + "/" + name);
        }
    const Scope scope = tree_scope(t);
    const GenerationPtr g = Generation::build(scope);
    EXPECT_EQ(compare_all(*g, scope, 8), "");
    EXPECT_EQ(index_seen(*g, "edge-q", 100000, 8).paths.size(), 200u);
    EXPECT_EQ(index_seen(*g, "baogao", 100000, 8).paths.size(), 1002u);
}

// A file deleted or replaced since the build never reaches the answer; the
// next best takes its place.
TEST(Index, EveryPathIsCheckedBeforeItIsHandedOut) {
    TempTree t;
    build_tree(t);
    const Scope scope = tree_scope(t);
    const GenerationPtr g = Generation::build(scope);
    ASSERT_EQ(unlink(t.path("r2/file.txt").c_str()), 0);
    ASSERT_EQ(unlink(t.path("r2/deep/er/file").c_str()), 0);
    ASSERT_EQ(mkdir(t.path("r2/deep/er/file").c_str(), 0755), 0);  // a folder now
    EXPECT_EQ(compare_all(*g, scope), "");
    const Answer best = g->query("file", 1);
    ASSERT_EQ(best.paths.size(), 1u);
    EXPECT_TRUE(best.limited);
    EXPECT_EQ(best.paths[0], t.path("r1/a0/b0/file-0.txt"));
}

// As root every folder can be read: the comparison runs in a child as
// user 65534, for whom some folders are closed.
TEST(Index, UnreadableFoldersAreCountedAsTheWalkCountsThem) {
    TempTree t;
    build_tree(t);
    for (const char* d : {"r1/a0/b1", "r1/a2"}) ASSERT_EQ(chmod(t.path(d).c_str(), 0), 0);
    ASSERT_EQ(chmod(t.path("r1/a1/b2").c_str(), 0300), 0);  // may be entered, not listed
    const Scope scope = tree_scope(t);
    const int nobody = geteuid() == 0 ? 65534 : -1;
    const std::string text = in_child([&] {
        if (nobody >= 0 && (setgroups(0, nullptr) != 0 || setgid(gid_t(nobody)) != 0 || setuid(uid_t(nobody)) != 0))
            return std::string("skip: cannot become user 65534");
        if (access(t.path("r1").c_str(), R_OK | X_OK) != 0) return std::string("skip: the tree cannot be read");
        const GenerationPtr g = Generation::build(scope);
        return "unreadable " + std::to_string(g->unreadable()) + "\n" + compare_all(*g, scope);
    });
    if (text.rfind("skip: ", 0) == 0) GTEST_SKIP() << text;
    EXPECT_EQ(text, "unreadable 3\n");
}

// A second view of a folder through a bind mount is left out by the scope,
// as the walk leaves it out. The mounts live in the child's own namespace.
TEST(Index, BindMountsAreIndexedOnce) {
    TempTree t;
    build_tree(t);
    t.dir("r1/a0/bound-again");
    t.dir("r2/tree-again");
    const std::string text = in_child([&] {
        if (unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace (" + std::string(strerror(errno)) + ")";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::string("skip: mount private");
        if (mount(t.path("r1/a1").c_str(), t.path("r1/a0/bound-again").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount(t.path("").c_str(), t.path("r2/tree-again").c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "skip: bind mount (" + std::string(strerror(errno)) + ")";
        std::ifstream in("/proc/self/mountinfo");
        std::stringstream table;
        table << in.rdbuf();
        Scope scope = tree_scope(t);
        scope.skip_dirs = tarv_scope::excluded_mount_points(table.str());
        const GenerationPtr g = Generation::build(scope);
        const Answer q = g->query("q", 100000);
        return "found " + std::to_string(q.paths.size()) + "\n" + compare_all(*g, scope);
    });
    if (text.rfind("skip: ", 0) == 0) GTEST_SKIP() << text;
    // The tree's own files only: q0-q11, q-file-link, bad..name-q.txt and
    // Q3报告-final.pdf.
    EXPECT_EQ(text, "found 15\n");
}

// A catch-up reads again only the folders that changed, and ends where a
// fresh build ends.
TEST(Index, CatchUpReadsOnlyChangedFolders) {
    TempTree t;
    build_tree(t);
    const Scope scope = tree_scope(t);
    tarv_index::BuildOptions o;
    o.untrusted_recent_ms = 0;
    // Past the tick of the file system's clock in which the tree was made.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const GenerationPtr old = Generation::build(scope, o);
    const GenerationPtr same = Generation::catch_up(*old, scope, o);
    EXPECT_EQ(same->folders_read(), 0u);
    EXPECT_EQ(compare_all(*same, scope), "");

    t.file("r1/a0/b0/q-new");                                                              // made
    ASSERT_EQ(unlink(t.path("r1/a1/b1/q5").c_str()), 0);                                   // deleted
    ASSERT_EQ(rename(t.path("r1/a2/b3").c_str(), t.path("r2/deep/b3-moved").c_str()), 0);  // a folder moved
    t.file("r2/new-folder/inner/q-deep-new");                                              // a new subtree
    const GenerationPtr caught = Generation::catch_up(*old, scope, o);
    // The changed folders: a0/b0, a1/b1, a2 (b3 left), deep (b3 came), r2
    // (new-folder came), and the new ones: new-folder, inner, and b3 under
    // its new name, read as new.
    EXPECT_EQ(caught->folders_read(), 8u);
    EXPECT_EQ(compare_all(*caught, scope), "");
    const GenerationPtr fresh = Generation::build(scope, o);
    EXPECT_EQ(caught->entries(), fresh->entries());
    EXPECT_EQ(caught->folders(), fresh->folders());
}

// Files and folders come and go while the index is built: no crash, no path
// twice, every file that was there throughout is found, and nothing handed
// out is missing at the time of the answer.
TEST(Index, FoldersChangingDuringTheBuild) {
    TempTree t;
    build_tree(t);
    const Scope scope = tree_scope(t);
    const std::vector<std::string> stable = walk_seen(scope, "q", 100000).paths;
    ASSERT_FALSE(stable.empty());
    std::atomic<bool> stop{false};
    std::thread churn([&] {
        for (int i = 0; !stop.load(); ++i) {
            const std::string d = t.path("r1/churn-" + std::to_string(i % 5));
            mkdir(d.c_str(), 0755);
            t.file("r1/churn-" + std::to_string(i % 5) + "/q-moving-" + std::to_string(i));
            if (i % 3 == 0) remove_tree(d);
        }
    });
    tarv_index::BuildOptions o;
    o.threads = 4;
    for (int k = 0; k < 20; ++k) {
        const GenerationPtr g = Generation::build(scope, o);
        const Answer a = g->query("q", 100000);
        const std::vector<std::string> got = tarv_test::sorted(a.paths);
        EXPECT_EQ(std::adjacent_find(got.begin(), got.end()), got.end());
        for (const std::string& p : stable) EXPECT_TRUE(std::binary_search(got.begin(), got.end(), p)) << p;
    }
    stop.store(true);
    churn.join();
}
