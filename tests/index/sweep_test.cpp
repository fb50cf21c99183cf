// Whether a generation is still what the disk holds: true exactly when a
// catch-up would read no folder again.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "index/index.h"
#include "tests/helper/in_child.h"
#include "tests/helper/test_tree.h"

using tarv_index::Generation;
using tarv_index::GenerationPtr;
using tarv_test::TempTree;

namespace {

tarv_index::BuildOptions trusted() {
    tarv_index::BuildOptions o;
    o.untrusted_recent_ms = 0;  // the tree was made just now
    return o;
}

}  // namespace

TEST(Sweep, UnchangedExactlyWhenACatchUpReadsNothing) {
    struct Case {
        const char* name;
        std::function<void(const TempTree&)> change;  // null: none
    } cases[] = {
        {"nothing", nullptr},
        {"a file made", [](const TempTree& t) { t.file("r/a1/b0/new.txt"); }},
        {"a file removed", [](const TempTree& t) { unlink(t.path("r/a0/b1/f.txt").c_str()); }},
        {"a deep folder removed",
         [](const TempTree& t) {
             unlink(t.path("r/a2/b2/f.txt").c_str());
             rmdir(t.path("r/a2/b2").c_str());
         }},
        {"a folder's time set back by hand",
         [](const TempTree& t) {
             struct timespec times[2] = {{0, UTIME_OMIT}, {1000000, 0}};
             utimensat(AT_FDCWD, t.path("r/a1").c_str(), times, 0);
         }},
        // Its names as they were: only its mode, which may make it unreadable.
        {"a folder's mode changed", [](const TempTree& t) { chmod(t.path("r/a1").c_str(), 0500); }},
        {"the last folder changed", [](const TempTree& t) { t.file("r/z/late.txt"); }},
        {"a new folder with a folder in it", [](const TempTree& t) { t.file("r/a0/new/deeper/n.txt"); }},
        {"a folder renamed", [](const TempTree& t) { rename(t.path("r/a1/b1").c_str(), t.path("r/a1/b9").c_str()); }},
        {"a folder and all in it removed",
         [](const TempTree& t) {
             for (int b = 0; b < 3; ++b) {
                 unlink(t.path("r/a2/b" + std::to_string(b) + "/f.txt").c_str());
                 rmdir(t.path("r/a2/b" + std::to_string(b)).c_str());
             }
             rmdir(t.path("r/a2").c_str());
         }},
    };
    for (const Case& c : cases) {
        TempTree t;
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) t.file("r/a" + std::to_string(a) + "/b" + std::to_string(b) + "/f.txt");
        t.file("r/z/z.txt");
        tarv_index::Scope scope;
        scope.roots = {t.path("r")};
        const GenerationPtr g = Generation::build(scope, trusted());
        if (c.change) c.change(t);
        const GenerationPtr caught = Generation::catch_up(*g, scope, trusted());
        for (unsigned threads : {1u, 8u}) {
            EXPECT_EQ(g->unchanged_on_disk(threads), caught->folders_read() == 0) << c.name << ", threads " << threads;
            EXPECT_EQ(g->unchanged_on_disk(threads), c.change == nullptr) << c.name << ", threads " << threads;
            // The folders it finds changed, read again with the rest taken as
            // they were, give what a whole catch-up and a new build give.
            std::vector<char> reread;
            EXPECT_EQ(g->folders_to_read(threads, reread), c.change != nullptr) << c.name << ", threads " << threads;
            ASSERT_EQ(reread.size(), g->folders()) << c.name;
            tarv_index::BuildOptions merge = trusted();
            merge.reread = &reread;
            const GenerationPtr merged = Generation::catch_up(*g, scope, merge);
            const GenerationPtr fresh = Generation::build(scope, trusted());
            for (const char* q : {"", "f", "n.txt", "late"})
                EXPECT_EQ(merged->query(q, 1000).paths, fresh->query(q, 1000).paths)
                    << c.name << ", query " << q << ", threads " << threads;
            EXPECT_EQ(merged->entries(), fresh->entries()) << c.name;
        }
    }
}

TEST(Sweep, AFolderReadTooSoonIsNeverTakenAsUnchanged) {
    TempTree t;
    t.file("r/a/f.txt");
    tarv_index::Scope scope;
    scope.roots = {t.path("r")};
    EXPECT_FALSE(Generation::build(scope)->unchanged_on_disk(1));  // made within the untrusted time
}

// A folder that could not be read and now can: a catch-up reads it, so the
// generation is not unchanged; while it still cannot be read, nothing
// changed. (As nobody when the tests run as root, who reads every folder.)
TEST(Sweep, AFolderThatBecameReadableIsAChange) {
    TempTree t;
    t.file("r/open/f.txt");
    t.file("r/shut/secret.txt");
    const bool root = geteuid() == 0;
    if (root && chown(t.path("r/shut").c_str(), 65534, 65534) != 0) GTEST_SKIP() << "cannot chown";
    chmod(t.path("r/shut").c_str(), 0);
    const std::string seen = tarv_test::in_child([&] {
        if (root && (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0))
            return std::string("skip: setresuid");
        tarv_index::Scope scope;
        scope.roots = {t.path("r")};
        const GenerationPtr g = Generation::build(scope, trusted());
        std::string out = "unreadable " + std::to_string(g->unreadable());
        out += g->unchanged_on_disk(4) ? " unchanged" : " changed";
        chmod(t.path("r/shut").c_str(), 0700);  // its owner opens it up
        out += g->unchanged_on_disk(4) ? " unchanged" : " changed";
        return out;
    });
    if (seen.rfind("skip: ", 0) == 0) GTEST_SKIP() << seen;
    EXPECT_EQ(seen, "unreadable 1 unchanged changed");
}

// Reading one folder again: its entries as they are now and everything in
// a folder new under it, but not what is under a folder read before (that
// stays the old generation's, even where it changed).
TEST(Sweep, ReadingAFolderAgainLeavesTheFoldersReadBefore) {
    TempTree t;
    t.file("r/a/x.txt");
    t.file("r/a/old/in-old.txt");
    t.file("r/b/elsewhere.txt");
    tarv_index::Scope scope;
    scope.roots = {t.path("r")};
    const GenerationPtr g = Generation::build(scope, trusted());
    t.file("r/a/y.txt");
    t.file("r/a/new/deep/z.txt");
    t.file("r/a/old/in-old-2.txt");
    const uint32_t a = g->find_folder(t.path("r/a"));
    ASSERT_NE(a, tarv_index::kNoFolder);
    const GenerationPtr part = Generation::read_again(*g, {a}, scope);
    EXPECT_EQ(part->query("", 100).paths,
              (std::vector<std::string>{t.path("r/a/new/deep/z.txt"), t.path("r/a/x.txt"), t.path("r/a/y.txt")}));
    EXPECT_EQ(part->unreadable(), 0u);
    EXPECT_EQ(part->tally(0, true).folders_not_read, 1u);  // old/, an entry not entered
}
