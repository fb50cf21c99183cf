// The walk itself, run in-process: order, links, limits, folders left out,
// and the fallback when folder handles may not be held.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "helper/output.h"
#include "helper/walker.h"
#include "tests/helper/test_tree.h"
#include "tests/helper/walk_run.h"
#include "text/matcher.h"

using namespace tarv_helper;
using tarv_test::TempTree;

namespace {

using tarv_test::WalkRun;

// Each call walks into a new in-memory file, so the results of one run never mix with those of the
// next. walk_into closes the descriptor, so nothing is left to clean up here.
WalkRun run_walk(const WalkOptions& opt, const std::string& query) {
    return tarv_test::walk_into(memfd_create("walk-out", MFD_CLOEXEC), opt, query);
}

// Two roots; folders with several subfolders at several depths, so that the
// order of the stack shows in the result.
void build_mixed_tree(const TempTree& t) {
    // Thirteen files, twelve of them with a "q" in the name; zz is the one that must not match.
    for (const char* f : {"r1/q-top.txt", "r1/a/q1", "r1/a/b/q2", "r1/a/c/q3", "r1/a/c/d/q4", "r1/e/q5", "r1/e/f/g/q6",
                          "r1/e/zz", "r1/h/q7", "r2/q8", "r2/x/q9", "r2/y/q10", "r2/x/z/q11"})
        t.file(f);
    t.dir("r1/empty");
    // Leads to r1/e. A walk that entered it would report q5 and q6 a second time, below
    // r1/a/link-to-e.
    t.link("../e", "r1/a/link-to-e");
    t.link("q-top.txt", "r1/q-link");
}

// A walk of the mixed tree's roots (both unless told), with a budget it
// never meets.
WalkOptions mixed_tree_walk(const TempTree& t, std::vector<std::string> roots = {"r1", "r2"}) {
    // Builds the tree as a side effect, so call this once per TempTree: a second call would throw
    // when it makes the links again. max_results is left to the caller.
    build_mixed_tree(t);
    WalkOptions opt;
    for (const std::string& root : roots) opt.roots.push_back(t.path(root));
    opt.timeout_ms = 600000;
    return opt;
}

}  // namespace

TEST(Walker, OrderFollowsTheStackOfTheSearch) {
    TempTree t;
    WalkOptions opt = mixed_tree_walk(t);
    opt.max_results = 1000;
    // The expected order comes from the model, not from a fixed list, because readdir may give
    // entries in a different order on each file system. The upper-case query also checks that
    // matching ignores case.
    std::vector<std::string> want =
        tarv_test::model_walk(opt.roots, [](const std::string& n) { return tarv_test::contains_ascii_ci(n, "Q"); });
    ASSERT_EQ(want.size(), 13u);  // q-link leads to a file: it counts
    for (int held : {0, 1, 2}) {  // 0: the default; 1 and 2 force opening by full path
        opt.max_held_fds = held;
        WalkRun r = run_walk(opt, "Q");
        ASSERT_TRUE(r.well_formed);
        EXPECT_EQ(r.paths, want) << "max_held_fds " << held;
        EXPECT_FALSE(r.result.limited);
        EXPECT_EQ(r.result.reported, want.size());
    }
    // The last root is walked first.
    EXPECT_EQ(want.front().rfind(t.path("r2"), 0), 0u);
}

TEST(Walker, CapKeepsTheBestRankedAndTheBudgetEndsTheWalk) {
    TempTree t;
    WalkOptions opt = mixed_tree_walk(t);
    t.file("r2/y/deep/q");        // equal to the query: ranks first though met last
    t.file("r1/e/f/g/my-q.txt");  // a word beginning: after every name that begins with q
    std::vector<std::string> all =
        tarv_test::model_walk(opt.roots, [](const std::string& n) { return tarv_test::contains_ascii_ci(n, "q"); });
    ASSERT_EQ(all.size(), 15u);
    for (uint64_t cap : {uint64_t(0), uint64_t(1), uint64_t(5), uint64_t(14)}) {
        opt.max_results = cap;
        WalkRun r = run_walk(opt, "q");
        EXPECT_TRUE(r.result.limited) << cap;
        EXPECT_EQ(r.result.reported, cap);
        EXPECT_EQ(tarv_test::sorted(r.paths), tarv_test::best_ranked(all, "q", cap)) << cap;
    }
    EXPECT_EQ(tarv_test::best_ranked(all, "q", 1), std::vector<std::string>{t.path("r2/y/deep/q")});
    opt.max_results = all.size();
    WalkRun whole = run_walk(opt, "q");
    EXPECT_FALSE(whole.result.limited);
    EXPECT_EQ(whole.paths, all);  // under the cap: in the order found

    opt.timeout_ms = 0;
    WalkRun timed = run_walk(opt, "q");
    EXPECT_TRUE(timed.result.limited);
    EXPECT_TRUE(timed.paths.empty());
}

TEST(Walker, SkippedFoldersAreNotEntered) {
    TempTree t;
    WalkOptions opt = mixed_tree_walk(t, {"r1"});
    opt.max_results = 1000;
    // Leaves out q1 to q4 below a, and q7 in h. The four matches in the rest of r1 remain.
    opt.skip_dirs = {t.path("r1/a"), t.path("r1/h")};
    WalkRun r = run_walk(opt, "q");
    EXPECT_EQ(tarv_test::sorted(r.paths), tarv_test::sorted({t.path("r1/q-top.txt"), t.path("r1/q-link"),
                                                             t.path("r1/e/q5"), t.path("r1/e/f/g/q6")}));
}

TEST(Walker, LinksToFilesAreReportedByTheirOwnPath) {
    TempTree t;
    t.file("outside/target.txt");
    // Would show up in the result if the walk entered q-folder-link.
    t.file("outside/folder/q-inside-linked-folder.txt");
    t.file("desk/q-plain.txt");
    t.link(t.path("outside/target.txt"), "desk/q-absolute-link.txt");
    t.link("../outside/target.txt", "desk/q-relative-link.txt");
    t.link("q-relative-link.txt", "desk/q-link-to-link.txt");
    t.link(t.path("outside/folder"), "desk/q-folder-link");
    t.link(t.path("outside/missing.txt"), "desk/q-broken-link.txt");
    // The two links point at each other, so neither resolves to a file.
    t.link("q-loop-b", "desk/q-loop-a");
    t.link("q-loop-a", "desk/q-loop-b");
    // The target is a regular file, but the link's own name lacks "q-", and that name decides.
    t.link(t.path("outside/target.txt"), "desk/no-match-link.txt");
    // A link that resolves, but not to a regular file, must not be reported either.
    ASSERT_EQ(mkfifo(t.path("outside/fifo").c_str(), 0600), 0);
    t.link(t.path("outside/fifo"), "desk/q-fifo-link");
    WalkOptions opt;
    opt.roots = {t.path("desk")};
    opt.timeout_ms = 600000;
    opt.max_results = 1000;
    WalkRun r = run_walk(opt, "q-");
    EXPECT_EQ(tarv_test::sorted(r.paths),
              tarv_test::sorted({t.path("desk/q-plain.txt"), t.path("desk/q-absolute-link.txt"),
                                 t.path("desk/q-relative-link.txt"), t.path("desk/q-link-to-link.txt")}));
}

TEST(Walker, PseudoFileSystemsLeftOutByStatfs) {
    // /proc/self holds a file named "status"; proc is a pseudo file system.
    if (access("/proc/self/status", R_OK) != 0) GTEST_SKIP() << "no /proc on this machine";
    WalkOptions opt;
    opt.roots = {"/proc/self"};
    opt.timeout_ms = 600000;
    // More than one "status" can lie below /proc/self, as each thread has its own; the cap makes
    // the count exactly 1.
    opt.max_results = 1;
    WalkRun plain = run_walk(opt, "status");
    EXPECT_EQ(plain.result.reported, 1u);
    opt.skip_excluded_by_statfs = true;
    WalkRun skipped = run_walk(opt, "status");
    EXPECT_TRUE(skipped.paths.empty());
    // Not limited means that the walk ended by itself with nothing found, rather than being cut
    // short by the cap of 1.
    EXPECT_FALSE(skipped.result.limited);
}

TEST(Walker, NestedRootsReportEachPathOnce) {
    TempTree t;
    t.file("outer/q-a");
    t.file("outer/inner/q-b");
    t.file("outer/inner/deeper/q-c");
    WalkOptions opt;
    // The folder inner can be reached twice, as a root and as a subfolder of outer. Walking it
    // both times would report q-b and q-c twice, giving 5 paths instead of 3; sorting keeps
    // duplicates, so the comparison would fail.
    opt.roots = {t.path("outer"), t.path("outer/inner")};
    opt.timeout_ms = 600000;
    opt.max_results = 1000;
    WalkRun r = run_walk(opt, "q");
    EXPECT_EQ(tarv_test::sorted(r.paths),
              tarv_test::sorted({t.path("outer/q-a"), t.path("outer/inner/q-b"), t.path("outer/inner/deeper/q-c")}));
    EXPECT_EQ(r.result.reported, 3u);
}

TEST(Walker, RootSlashJoinsWithoutDoubleSeparator) {
    TempTree t;
    t.file("q-file");
    WalkOptions opt;
    // path("") is the tree's root without a final slash, so this root ends in exactly one. Simply
    // adding "/" and the name would give "//q-file".
    opt.roots = {t.path("") + "/"};
    opt.timeout_ms = 600000;
    opt.max_results = 10;
    WalkRun r = run_walk(opt, "q-file");
    EXPECT_EQ(r.paths, std::vector<std::string>{t.path("") + "/q-file"});
}

// Names meet by their search keys: a composed query finds a name stored
// decomposed (as macOS writes names), and diacritics are ignored.
TEST(Walker, FindsDecomposedAndAccentedNames) {
    TempTree t;
    const std::string nfd = t.file("desk/cafe\xCC\x81-nfd.txt");  // e + U+0301
    const std::string nfc = t.file("desk/sub/caf\xC3\xA9.txt");   // U+00E9
    const std::string resume = t.file("desk/R\xC3\xA9sum\xC3\xA9.pdf");
    t.file("desk/caff.txt");
    t.file("desk/other.txt");
    WalkOptions opt;
    opt.roots = {t.path("desk")};
    opt.timeout_ms = 600000;
    opt.max_results = 1000;
    struct Case {
        std::string query;
        std::vector<std::string> want;
    } cases[] = {
        {"caf\xC3\xA9", {nfd, nfc}},        {"cafe\xCC\x81", {nfd, nfc}}, {"cafe", {nfd, nfc}}, {"resume", {resume}},
        {"R\xC3\x89SUM\xC3\x89", {resume}}, {"r\xC3\xA8sum", {resume}},  // another accent: ignored too
    };
    for (const Case& c : cases) {
        WalkRun r = run_walk(opt, c.query);
        EXPECT_EQ(tarv_test::sorted(r.paths), tarv_test::sorted(c.want)) << testing::PrintToString(c.query);
    }
}
