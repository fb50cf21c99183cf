// The index on Windows against the Windows walk on the same tree: the same
// files for every query, the same best-ranked cap, the same limited flag and
// unreadable count; through Chinese and decomposed names, letter case and
// reparse points (neither entered nor reported). A catch-up by modification
// times and the follower's reading of named folders end where a fresh build
// ends.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "helper/walker.h"
#include "index/build_win32.h"
#include "index/index.h"
#include "tests/helper/walk_run.h"
#include "tests/support/windows_test_support.h"
#include "text/matcher.h"

using tarv_index::Answer;
using tarv_index::Generation;
using tarv_index::GenerationPtr;
using tarv_index::Scope;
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
    TempTree scratch("index-walk-out");
    const std::wstring out = tarv_test::wide(scratch.path("out"));
    const tarv_test::WalkRun r =
        tarv_test::walk_into(_wopen(out.c_str(), _O_RDWR | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE), opt, query);
    EXPECT_TRUE(r.well_formed);
    return Seen{tarv_test::sorted(r.paths), r.result.limited, r.result.unreadable};
}

// The index's answer, checked to be in the bar's order on the way.
Seen index_seen(const Generation& g, const std::string& query, uint64_t cap) {
    const Answer a = g.query(query, cap);
    tarv_text::Matcher m(query);
    for (size_t i = 1; i < a.paths.size(); ++i) {
        auto rank_of = [&m](const std::string& p) {
            const size_t at = p.rfind('\\') + 1;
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
    "baogao",                    // pinyin
    "cafe",
    "caf\xC3\xA9",
    "cafe\xCC\x81",
    "RESUME",
    "\xCC\x81",  // a lone mark: an empty key, every name
    "a\\b",      // no name holds a separator
};

// The index and the walk agree on every query, with room and under caps.
std::string compare_all(const Generation& g, const Scope& scope) {
    std::ostringstream diff;
    for (const char* q : kQueries)
        for (uint64_t cap : {uint64_t(100000), uint64_t(3), uint64_t(1), uint64_t(0)}) {
            const Seen w = walk_seen(scope, q, cap), i = index_seen(g, q, cap);
            if (!(w == i))
                diff << "query " << testing::PrintToString(q) << " cap " << cap << "\nwalk " << w << "index " << i;
        }
    return diff.str();
}

void build_tree(const TempTree& t) {
    for (int a = 0; a < 3; ++a)
        for (int b = 0; b < 4; ++b) {
            const std::string d = "r1/a" + std::to_string(a) + "/b" + std::to_string(b) + "/";
            t.file(d + "file-" + std::to_string(b) + ".txt");
            t.file(d + "q" + std::to_string(a * 4 + b));
            t.file(d + "Notes.MD");
        }
    t.file("r1/\xE9\xA1\xB9\xE7\x9B\xAE/\xE6\x8A\xA5\xE5\x91\x8A.docx");  // 项目/报告.docx
    t.file("r1/\xE9\xA1\xB9\xE7\x9B\xAE/Q3\xE6\x8A\xA5\xE5\x91\x8A-final.pdf");
    t.file("r1/cafe\xCC\x81-nfd.txt");
    t.file("r1/a0/caf\xC3\xA9.txt");
    t.file("r1/a1/R\xC3\xA9sum\xC3\xA9.pdf");
    t.dir("r1/empty");
    t.file("r2/file.txt");
    t.file("r2/deep/er/FILE");
}

// The tree's roots, and the build's fixture of a reparse point when there is
// one (Wine keeps none of its own: a Unix link to a folder stands in for
// one); on Windows a junction made here.
Scope tree_scope(const TempTree& t) {
    Scope s;
    s.roots = {t.path("r1"), t.path("r2")};
    if (tarv_test::make_junction(t.dir("r2/deep"), t.path("r1/q-junction"))) return s;
    if (const char* fixture = std::getenv("TARV_INDEX_FIXTURE"))
        s.roots.push_back(tarv_test::windows_path_of(std::string(fixture) + "/tree"));
    return s;
}

bool has_reparse_point(const Scope& s) {
    for (const std::string& root : s.roots)
        for (const char* name : {"\\q-junction", "\\q-folder-link"}) {
            const DWORD a = GetFileAttributesW(tarv_test::wide(root + name).c_str());
            if (a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
        }
    return false;
}

bool indexed(const Generation& g, const std::string& path) {
    for (uint32_t e = 0; e < g.entries(); ++e)
        if (g.path_of(e) == path) return true;
    return false;
}

}  // namespace

TEST(IndexWindows, AnswersAsTheWalkDoes) {
    TempTree t;
    build_tree(t);
    const Scope scope = tree_scope(t);
    EXPECT_TRUE(has_reparse_point(scope)) << "the tree should hold a reparse point";
    for (unsigned threads : {1u, 4u}) {
        tarv_index::BuildOptions o;
        o.threads = threads;
        const GenerationPtr g = Generation::build(scope, o);
        ASSERT_TRUE(g);
        EXPECT_EQ(compare_all(*g, scope), "") << threads << " threads";
    }
    // A sample of what the walk finds, so the comparison cannot pass empty:
    // the paths as the walk prints them, what lies behind a reparse point
    // found by its own path only.
    const GenerationPtr g = Generation::build(scope);
    EXPECT_EQ(index_seen(*g, "\xE6\x8A\xA5\xE5\x91\x8A", 100).paths,
              tarv_test::sorted({t.path("r1/\xE9\xA1\xB9\xE7\x9B\xAE/Q3\xE6\x8A\xA5\xE5\x91\x8A-final.pdf"),
                                 t.path("r1/\xE9\xA1\xB9\xE7\x9B\xAE/\xE6\x8A\xA5\xE5\x91\x8A.docx")}));
    EXPECT_EQ(index_seen(*g, "cafe", 100).paths.size(), 2u);
    EXPECT_EQ(index_seen(*g, "resume", 100).paths, std::vector<std::string>{t.path("r1/a1/R\xC3\xA9sum\xC3\xA9.pdf")});
    std::vector<std::string> behind;
    if (scope.roots.size() > 2) behind.push_back(scope.roots[2] + "\\real\\q-behind-the-link.txt");
    EXPECT_EQ(index_seen(*g, "behind", 100).paths, behind);
    EXPECT_EQ(index_seen(*g, "junction", 100).paths, std::vector<std::string>{});
    EXPECT_EQ(index_seen(*g, "FILE", 100).paths.size(), 14u);
}

// The system scope is the system drive, spelled as the walk prints it
// ("C:\"); under a root that ends in a separator, paths hold one, as the
// walk's do.
TEST(IndexWindows, RootsAreSpelledAsTheWalkPrintsThem) {
    EXPECT_EQ(tarv_index::system_scope().roots, std::vector<std::string>{"C:\\"});
    TempTree t;
    const std::string probe = t.file("sub/q-probe.txt");
    Scope s;
    s.roots = {t.root() + "\\"};
    const GenerationPtr g = Generation::build(s);
    EXPECT_EQ(g->query("q-probe", 10).paths, std::vector<std::string>{probe});
    EXPECT_EQ(compare_all(*g, s), "");
}

// Windows file names ignore letter case: a file reached from two roots that
// name its folder in different case is one file, handed out once, as the
// walk reports it once (under either spelling: which root the walk reaches
// it by first decides, so spellings are compared folded).
TEST(IndexWindows, EachFileOnceWhateverTheLetterCaseOfItsRoot) {
    TempTree t;
    t.file("Outer/q-a");
    t.file("Outer/Inner/q-b");
    t.file("Outer/Inner/Deeper/q-c");
    Scope s;
    s.roots = {t.path("Outer"), t.path("OUTER/inner")};
    auto folded = [](std::vector<std::string> paths) {
        for (std::string& p : paths)
            for (char& c : p) c = char(std::toupper(static_cast<unsigned char>(c)));
        std::sort(paths.begin(), paths.end());
        return paths;
    };
    const GenerationPtr g = Generation::build(s);
    for (uint64_t cap : {uint64_t(100), uint64_t(2), uint64_t(1)}) {
        const Seen w = walk_seen(s, "q", cap), i = index_seen(*g, "q", cap);
        EXPECT_EQ(folded(i.paths), folded(w.paths)) << cap;
        EXPECT_EQ(i.limited, w.limited) << cap;
    }
    EXPECT_EQ(index_seen(*g, "q", 100).paths.size(), 3u);
}

// A file deleted, or a folder put in its place, since the build never
// reaches the answer; the next best takes its place.
TEST(IndexWindows, EveryPathIsCheckedBeforeItIsHandedOut) {
    TempTree t;
    build_tree(t);
    const Scope scope = tree_scope(t);
    const GenerationPtr g = Generation::build(scope);
    ASSERT_TRUE(DeleteFileW(tarv_test::wide(t.path("r2/file.txt")).c_str()));
    ASSERT_TRUE(DeleteFileW(tarv_test::wide(t.path("r2/deep/er/FILE")).c_str()));
    t.dir("r2/deep/er/FILE");
    EXPECT_EQ(compare_all(*g, scope), "");
    const Answer best = g->query("file", 1);
    ASSERT_EQ(best.paths.size(), 1u);
    EXPECT_TRUE(best.limited);
    EXPECT_EQ(best.paths[0], t.path("r1/a0/b0/file-0.txt"));
}

// A catch-up reads again only the folders whose time changed and ends where
// a fresh build ends; the follower's reading of named folders does the same
// without asking the other folders' times.
TEST(IndexWindows, CatchUpAndFollowerReadOnlyChangedFolders) {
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

    t.file("r1/a0/b0/q-new");                                                     // made
    ASSERT_TRUE(DeleteFileW(tarv_test::wide(t.path("r1/a1/b1/q5")).c_str()));     // deleted
    ASSERT_TRUE(MoveFileW(tarv_test::wide(t.path("r1/a2/b3")).c_str(),            // a folder moved
                          tarv_test::wide(t.path("r2/deep/b3-moved")).c_str()));  //
    t.file("r2/new-folder/inner/q-deep-new");                                     // a new subtree
    const GenerationPtr caught = Generation::catch_up(*old, scope, o);
    // The changed folders: a0\b0, a1\b1, a2 (b3 left), deep (b3 came), r2
    // (new-folder came), and the new ones: new-folder, inner, and b3 under
    // its new name, read as new.
    EXPECT_EQ(caught->folders_read(), 8u);
    EXPECT_EQ(compare_all(*caught, scope), "");
    const GenerationPtr fresh = Generation::build(scope, o);
    EXPECT_EQ(caught->entries(), fresh->entries());
    EXPECT_EQ(caught->folders(), fresh->folders());

    // The same changes named to the follower's catch-up, the folders in
    // another letter case than the listing's; a folder named that does not
    // exist (deleted since) is no harm.
    const std::vector<std::string> named = {t.path("R1/A0/B0"), t.path("r1/a1/b1"), t.path("r1/a2"),
                                            t.path("r2/deep"),  t.path("r2"),       t.path("r2/gone")};
    const GenerationPtr followed = tarv_index::read_again(*old, scope, named, o);
    EXPECT_EQ(followed->folders_read(), 8u);
    EXPECT_EQ(compare_all(*followed, scope), "");
    EXPECT_EQ(followed->entries(), fresh->entries());
    EXPECT_TRUE(indexed(*followed, t.path("r2/new-folder/inner/q-deep-new")));
    EXPECT_FALSE(indexed(*followed, t.path("r1/a1/b1/q5")));
    // A change it was not told of stays unseen: only the named folders are
    // read (and of those only the ones whose time changed).
    t.file("r1/a0/b0/q-named");
    t.file("r1/a0/b1/q-unnamed");
    const GenerationPtr blind = tarv_index::read_again(*followed, scope, {t.path("r1/a0/b0"), t.path("r1/a0/b2")}, o);
    EXPECT_EQ(blind->folders_read(), 1u);
    EXPECT_TRUE(indexed(*blind, t.path("r1/a0/b0/q-named")));
    EXPECT_FALSE(indexed(*blind, t.path("r1/a0/b1/q-unnamed")));
}
