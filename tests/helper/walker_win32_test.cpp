// The walk on Windows, run in-process: order, limits, reparse points,
// letter case, separators.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "helper/output.h"
#include "helper/walker.h"
#include "tests/helper/search_output.h"
#include "tests/helper/walk_run.h"
#include "tests/support/windows_test_support.h"
#include "text/matcher.h"

using namespace tarv_helper;
using tarv_test::TempTree;

namespace {

using tarv_test::WalkRun;

WalkRun run_walk(const WalkOptions& opt, const std::string& query) {
    TempTree scratch("walk-out");
    const std::wstring out_path = tarv_test::wide(scratch.path("out"));
    return tarv_test::walk_into(_wopen(out_path.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE), opt,
                                query);
}

// The walk as the search script does it, written the plain way: a stack of
// folders, roots pushed in order, entries in the order the system lists
// them, subfolders pushed as met, reparse points skipped, files kept when
// keep(name) says so.
std::vector<std::string> model_walk(const std::vector<std::string>& roots,
                                    const std::function<bool(const std::string&)>& keep) {
    std::vector<std::string> found;
    std::vector<std::string> stack(roots.begin(), roots.end());
    while (!stack.empty()) {
        const std::string d = stack.back();
        stack.pop_back();
        WIN32_FIND_DATAW e;
        HANDLE h = FindFirstFileW(tarv_test::wide(d + "\\*").c_str(), &e);
        if (h == INVALID_HANDLE_VALUE) continue;
        do {
            const std::string name = wide_to_utf8(e.cFileName);
            if (name == "." || name == ".." || (e.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) continue;
            const std::string full = d + "\\" + name;
            if (e.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                stack.push_back(full);
            else if (keep(name))
                found.push_back(full);
        } while (FindNextFileW(h, &e));
        FindClose(h);
    }
    return found;
}

void build_mixed_tree(const TempTree& t) {
    for (const char* f : {"r1/q-top.txt", "r1/a/q1", "r1/a/b/q2", "r1/a/c/q3", "r1/a/c/d/q4", "r1/e/q5", "r1/e/f/g/q6",
                          "r1/e/zz", "r1/h/q7", "r2/q8", "r2/x/q9", "r2/y/q10", "r2/x/z/q11"})
        t.file(f);
    t.dir("r1/empty");
}

WalkOptions options(std::vector<std::string> roots, uint64_t cap = 1000) {
    WalkOptions opt;
    opt.roots = std::move(roots);
    opt.timeout_ms = 600000;
    opt.max_results = cap;
    return opt;
}

}  // namespace

TEST(WalkerWindows, OrderFollowsTheStackOfTheSearch) {
    TempTree t;
    build_mixed_tree(t);
    const WalkOptions opt = options({t.path("r1"), t.path("r2")});
    const std::vector<std::string> want =
        model_walk(opt.roots, [](const std::string& n) { return tarv_test::contains_ascii_ci(n, "Q"); });
    ASSERT_EQ(want.size(), 12u);
    const WalkRun r = run_walk(opt, "Q");
    ASSERT_TRUE(r.well_formed);
    EXPECT_EQ(r.paths, want);
    EXPECT_FALSE(r.result.limited);
    EXPECT_EQ(r.result.reported, want.size());
}

TEST(WalkerWindows, CapKeepsTheBestRankedAndTheBudgetEndsTheWalk) {
    TempTree t;
    build_mixed_tree(t);
    WalkOptions opt = options({t.path("r1"), t.path("r2")});
    const std::vector<std::string> all = model_walk(opt.roots, [](const std::string& n) { return n[0] == 'q'; });
    for (uint64_t cap : {uint64_t(0), uint64_t(1), uint64_t(5)}) {
        opt.max_results = cap;
        const WalkRun r = run_walk(opt, "q");
        EXPECT_TRUE(r.result.limited) << cap;
        EXPECT_EQ(tarv_test::sorted(r.paths), tarv_test::best_ranked(all, "q", cap, "/\\")) << cap;
    }
    opt.max_results = all.size() + 1;
    EXPECT_FALSE(run_walk(opt, "q").result.limited);
    opt.timeout_ms = 0;
    const WalkRun timed = run_walk(opt, "q");
    EXPECT_TRUE(timed.result.limited);
    EXPECT_TRUE(timed.paths.empty());
}

// A folder reached through a reparse point is neither walked nor reported:
// what lies behind the link is found once, by its own path. Windows lets
// the test make a junction; under Wine, which keeps no reparse points,
// the build's fixture made a Unix link, which Wine shows as one.
TEST(WalkerWindows, ReparsePointsAreNeitherFollowedNorReported) {
    TempTree t;
    std::string desk;
    if (tarv_test::make_junction(t.dir("desk/real"), t.path("desk/q-link"))) {
        t.file("desk/real/q-behind-the-link.txt");
        desk = t.path("desk");
    } else {
        const char* fixture = std::getenv("TARV_REPARSE_FIXTURE");
        ASSERT_NE(fixture, nullptr) << "no junction could be made and no fixture with a link was given";
        desk = tarv_test::windows_path_of(fixture) + "\\desk";
    }
    const DWORD link_attributes = GetFileAttributesW(tarv_test::wide(desk + "\\q-link").c_str());
    ASSERT_NE(link_attributes, INVALID_FILE_ATTRIBUTES);
    ASSERT_TRUE(link_attributes & FILE_ATTRIBUTE_REPARSE_POINT);
    const WalkRun r = run_walk(options({desk}), "q-");
    EXPECT_EQ(r.paths, std::vector<std::string>{desk + "\\real\\q-behind-the-link.txt"});
}

// Windows file names ignore letter case: a file reached from two roots that
// name its folder in different case is one file, reported once.
TEST(WalkerWindows, EachFileOnceWhateverTheLetterCaseOfItsRoot) {
    TempTree t;
    t.file("Outer/q-a");
    t.file("Outer/Inner/q-b");
    const WalkRun r = run_walk(options({t.path("Outer"), t.path("OUTER/inner")}), "q");
    EXPECT_EQ(tarv_test::sorted(r.paths), tarv_test::sorted({t.path("Outer/q-a"), t.path("OUTER/inner") + "\\q-b"}));
    EXPECT_EQ(r.result.reported, 2u);
}

// Paths come back with backslashes, the separator not doubled after a root
// that ends in one.
TEST(WalkerWindows, PathsJoinWithBackslashes) {
    TempTree t;
    t.file("sub/q-file");
    std::string forward = t.path("sub");
    for (char& c : forward)
        if (c == '\\') c = '/';
    EXPECT_EQ(run_walk(options({forward}), "q-file").paths, std::vector<std::string>{t.path("sub/q-file")});
    EXPECT_EQ(run_walk(options({t.path("sub") + "\\"}), "q-file").paths,
              std::vector<std::string>{t.path("sub/q-file")});
}

// Several threads find what one finds: each file once (letter case
// ignored across roots), reparse points skipped, the cap exact. Every name
// matches "-", so the threads meet where they report. Which root reaches a
// folder two roots share first decides how its path is spelt (r1\a2 or
// R1\A2), so paths are compared with letter case folded.
TEST(WalkerWindows, ThreadsFindWhatOneThreadFinds) {
    TempTree t;
    for (const char* root : {"r1", "r2"})
        for (int a = 0; a < 5; ++a)
            for (int b = 0; b < 5; ++b)
                for (int f = 0; f < 4; ++f)
                    t.file(std::string(root) + "/a" + std::to_string(a) + "/b" + std::to_string(b) + "/n-" +
                           std::to_string(f));
    std::vector<std::string> roots = {t.path("r1"), t.path("R1/A2"), t.path("r2")};
    if (const char* fixture = std::getenv("TARV_REPARSE_FIXTURE")) roots.push_back(tarv_test::windows_path_of(fixture));
    WalkOptions opt = options(roots, 100000);
    auto walk_with = [&opt](unsigned threads) {
        opt.threads = threads;
        opt.solo_folders = threads == 1 ? UINT64_MAX : 0;
        return run_walk(opt, "-");
    };
    auto folded = [](std::vector<std::string> paths) {
        for (std::string& p : paths)
            for (char& c : p) c = char(std::toupper(static_cast<unsigned char>(c)));
        return tarv_test::sorted(paths);
    };
    const WalkRun one = walk_with(1);
    ASSERT_TRUE(one.well_formed);
    const std::vector<std::string> want = folded(one.paths);
    ASSERT_EQ(want.size(), 200u + (roots.size() > 3 ? 2u : 0u));  // the fixture adds two files behind folders
    for (unsigned threads : {2u, 4u, 8u}) {
        for (int i = 0; i < 3; ++i) {
            const WalkRun many = walk_with(threads);
            EXPECT_TRUE(many.well_formed);
            EXPECT_EQ(folded(many.paths), want) << threads << " threads";
            EXPECT_EQ(many.result.reported, want.size());
            EXPECT_FALSE(many.result.limited);
        }
        for (uint64_t cap : {uint64_t(1), uint64_t(99)}) {
            opt.max_results = cap;
            const WalkRun capped = walk_with(threads);
            EXPECT_TRUE(capped.result.limited);
            ASSERT_EQ(capped.paths.size(), cap) << threads << " threads";
            for (const std::string& p : folded(capped.paths))
                EXPECT_TRUE(std::binary_search(want.begin(), want.end(), p)) << p;
            opt.max_results = 100000;
        }
    }
}
