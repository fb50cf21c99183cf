// Files in folders the follower vouches for are handed out without a look
// of their own, and still never one that was gone before the query began:
// deleted or renamed in a followed folder (plainly, while the follower
// holds the event it read but has not noted yet, while it reads no events
// at all), under a folder moved above it, in a folder without a mark, the
// root's own path moved, or a link whose target went; and after the
// follower noted the events, before they are merged, for the folder that
// changed and the folders below it.
//
// Each case has an index of its own: it first shows that the file is
// handed out (without a look where the follower vouches for it), then
// makes the change and asks at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "index/index.h"
#include "index/live.h"
#include "index/watches_posix.h"
#include "tests/helper/in_child.h"
#include "tests/helper/test_tree.h"

using tarv_index::Answer;
using tarv_index::LiveIndex;
using tarv_index::LiveOptions;
using tarv_test::TempTree;

namespace {

constexpr auto kDeadline = std::chrono::seconds(120);
constexpr unsigned kNoSweeps = 3600 * 1000;

bool poll_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

Answer ask(const LiveIndex& live, const std::string& q) { return live.query(live.current(), q, 1000, 1); }

bool holds(const Answer& a, const std::string& path) {
    return std::find(a.paths.begin(), a.paths.end(), path) != a.paths.end();
}

bool in_generation(const tarv_index::Generation& g, const std::string& path) {
    for (uint32_t e = 0; e < g.entries(); ++e)
        if (g.path_of(e) == path) return true;
    return false;
}

// Holds the follower's thread after it read events and before it notes
// them, once armed.
struct Gate {
    std::mutex mu;
    std::condition_variable cv;
    bool armed = false, inside = false, open = false;
    void pass() {
        std::unique_lock<std::mutex> hold(mu);
        if (!armed) return;
        armed = false;
        inside = true;
        cv.notify_all();
        cv.wait(hold, [&] { return open; });
    }
    bool wait_inside() {
        std::unique_lock<std::mutex> hold(mu);
        return cv.wait_for(hold, kDeadline, [&] { return inside; });
    }
    void release() {
        std::lock_guard<std::mutex> hold(mu);
        open = true;
        armed = false;
        cv.notify_all();
    }
};

// A root below a folder of its own (so that the root's path can move), a
// few levels, a link to a file outside the index.
struct Tree {
    TempTree t;
    std::string root;
    Tree() {
        root = t.dir("outer/sys");
        t.file("outer/sys/docs/a/report-q.txt");
        t.file("outer/sys/docs/b/other-q.txt");
        t.file("outer/sys/docs/c/deep/further/deep-q.txt");
        t.file("outer/sys/keep/kept-q.txt");
        t.file("outer/sys/top-p.txt");  // in the root: marked first
        t.file("outside/target");
        t.link(t.path("outside/target"), "outer/sys/docs/a/link-q");
        // Folders an hour old: their times are trusted, so the follower
        // vouches for them on the look after their marks, as for a disk
        // that has been there a while (fresh ones are read again first).
        nftw(
            root.c_str(),
            [](const char* p, const struct stat* st, int, FTW*) {
                if (S_ISDIR(st->st_mode)) {
                    const timespec old[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
                    utimensat(AT_FDCWD, p, old, AT_SYMLINK_NOFOLLOW);
                }
                return 0;
            },
            16, FTW_PHYS);
    }
    LiveOptions options() const {
        LiveOptions o;
        o.scope.roots = {root};
        o.sweep_period_ms = kNoSweeps;
        o.gather_ms = 20;
        o.watch_limit = uint64_t(1) << 40;  // room for every folder
        return o;
    }
};

}  // namespace

// Once the follower has marked and read every folder, a query hands out
// its files without a look (its links with one), the same answer as with
// every path looked at; a change takes that away for a moment only.
TEST(Trust, FilesOfFollowedFoldersNeedNoLook) {
    Tree tree;
    LiveIndex live(tree.options());
    live.start();
    ASSERT_TRUE(poll_until([&] { return live.current() && ask(live, "-q").looked == 1; }))
        << "the link alone is looked at";
    const Answer trusted = ask(live, "-q");
    const Answer looked = live.current()->query("-q", 1000, 1);
    EXPECT_EQ(trusted.paths, looked.paths);
    EXPECT_EQ(trusted.paths.size(), 5u);
    EXPECT_EQ(looked.looked, 5u);

    tree.t.file("outer/sys/keep/new-q.txt");
    EXPECT_TRUE(poll_until([&] {
        const Answer a = ask(live, "-q");
        return a.looked == 1 && holds(a, tree.t.path("outer/sys/keep/new-q.txt"));
    })) << "the folder read again while marked is vouched for again";
    live.stop();
    EXPECT_EQ(ask(live, "-q").looked, 6u) << "a stopped follower vouches for nothing";
}

TEST(Trust, AFileGoneBeforeTheQueryIsNeverHandedOut) {
    struct Case {
        const char* what;
        const char* query;
        const char* gone;  // the path handed out before, never after
        bool vouched;      // handed out without a look before the change
        std::function<void(Tree&)> change;
        // How the query is asked after the change: at once, unless given.
        enum { kAtOnce, kBetweenReadAndNote, kEventsHeld, kNotedNotMerged, kFewMarks } how = kAtOnce;
    };
    auto unlink_rel = [](const char* rel) { return [rel](Tree& t) { ASSERT_EQ(unlink(t.t.path(rel).c_str()), 0); }; };
    auto rename_rel = [](const char* from, const char* to) {
        return [from, to](Tree& t) { ASSERT_EQ(rename(t.t.path(from).c_str(), t.t.path(to).c_str()), 0); };
    };
    const std::vector<Case> cases = {
        {"deleted in a followed folder", "report-q", "outer/sys/docs/a/report-q.txt", true,
         unlink_rel("outer/sys/docs/a/report-q.txt")},
        {"deleted while the follower holds the event it read", "report-q", "outer/sys/docs/a/report-q.txt", true,
         unlink_rel("outer/sys/docs/a/report-q.txt"), Case::kBetweenReadAndNote},
        {"deleted while the follower reads no events", "other-q", "outer/sys/docs/b/other-q.txt", true,
         unlink_rel("outer/sys/docs/b/other-q.txt"), Case::kEventsHeld},
        {"renamed within its folder", "other-q", "outer/sys/docs/b/other-q.txt", true,
         rename_rel("outer/sys/docs/b/other-q.txt", "outer/sys/docs/b/other-r.txt")},
        {"deleted, its event noted, not merged yet", "report-q", "outer/sys/docs/a/report-q.txt", true,
         unlink_rel("outer/sys/docs/a/report-q.txt"), Case::kNotedNotMerged},
        {"a folder two levels above it moved", "deep-q", "outer/sys/docs/c/deep/further/deep-q.txt", true,
         rename_rel("outer/sys/docs/c", "outer/sys/docs/c-moved"), Case::kBetweenReadAndNote},
        {"a folder two levels above it moved, noted, not merged yet", "deep-q",
         "outer/sys/docs/c/deep/further/deep-q.txt", true, rename_rel("outer/sys/docs/c", "outer/sys/docs/c-moved"),
         Case::kNotedNotMerged},
        {"the root's own path moved", "kept-q", "outer/sys/keep/kept-q.txt", true, rename_rel("outer", "outer-moved")},
        {"the target of a link deleted", "link-q", "outer/sys/docs/a/link-q", false, unlink_rel("outside/target")},
        {"deleted in a folder without a mark", "deep-q", "outer/sys/docs/c/deep/further/deep-q.txt", false,
         unlink_rel("outer/sys/docs/c/deep/further/deep-q.txt"), Case::kFewMarks},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Tree tree;
        Gate gate;
        LiveOptions o = tree.options();
        o.events_read_for_tests = [&gate] { gate.pass(); };
        if (c.how == Case::kFewMarks) o.watch_limit = tarv_index::watches_held("/proc", geteuid()) + 2 * 3;
        if (c.how == Case::kNotedNotMerged) o.gather_ms = kNoSweeps;
        LiveIndex live(o);
        // The gate opens before the index stops, whatever failed.
        struct Opener {
            Gate& gate;
            ~Opener() { gate.release(); }
        } opener{gate};
        live.start();
        const std::string gone = tree.t.path(c.gone);
        const uint64_t looks = c.vouched ? 0 : 1;
        // Once the follower vouches for the root, what it says of the
        // rest stands.
        ASSERT_TRUE(poll_until([&] {
            if (!live.current() || ask(live, "top-p").looked != 0) return false;
            const Answer a = ask(live, c.query);
            return a.paths == std::vector<std::string>{gone} && a.looked == looks;
        }));
        if (c.how == Case::kFewMarks && live.status().follow.folders_marked >= live.status().folders)
            GTEST_SKIP() << "other watchers left more room than this case counted on";
        const uint64_t merges = live.status().follow.merges;

        if (c.how == Case::kEventsHeld) live.hold_events_for_tests(true);
        if (c.how == Case::kBetweenReadAndNote) {
            std::lock_guard<std::mutex> hold(gate.mu);
            gate.armed = true;
        }
        const uint64_t events = live.status().follow.events;
        c.change(tree);
        if (c.how == Case::kBetweenReadAndNote) {
            ASSERT_TRUE(gate.wait_inside());
        }
        if (c.how == Case::kNotedNotMerged) {
            // The follower has read the events and vouches again for what
            // they left alone.
            ASSERT_TRUE(
                poll_until([&] { return live.status().follow.events > events && ask(live, "top-p").looked == 0; }));
            ASSERT_EQ(live.status().follow.merges, merges);
        }
        const tarv_index::GenerationPtr g = live.current();
        const Answer after = live.query(g, c.query, 1000, 1);
        EXPECT_FALSE(holds(after, gone));
        if (in_generation(*g, gone)) {
            EXPECT_EQ(after.looked, 1u) << "the one path was looked at";
        }
        if (c.how != Case::kAtOnce) {
            EXPECT_TRUE(in_generation(*g, gone)) << "the change is not merged yet";
        }
        gate.release();
        if (c.how == Case::kEventsHeld) live.hold_events_for_tests(false);
        live.stop();
    }
}

// A folder mounted over after it was read: its files are hidden without an
// event. Nothing is vouched for from then until a sweep has looked at every
// folder again (none comes here). In a mount namespace of its own, in a
// child process.
TEST(TrustMounts, NothingIsVouchedForAfterTheMountsChange) {
    Tree tree;
    const std::string empty = tree.t.dir("empty");
    const std::string text = tarv_test::in_child([&] {
        if (unshare(CLONE_NEWNS) != 0) return "skip: no mount namespace (" + std::string(strerror(errno)) + ")";
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return std::string("skip: mount private");
        LiveIndex live(tree.options());
        live.start();
        const std::string hidden = tree.t.path("outer/sys/docs/a/report-q.txt");
        if (!poll_until([&] {
                if (!live.current()) return false;
                const Answer a = ask(live, "report-q");
                return a.paths == std::vector<std::string>{hidden} && a.looked == 0;
            }))
            return std::string("never vouched for");
        const std::string over = tree.t.path("outer/sys/docs/a");
        if (mount(empty.c_str(), over.c_str(), nullptr, MS_BIND, nullptr) != 0)
            return "skip: bind mount (" + std::string(strerror(errno)) + ")";
        const Answer a = ask(live, "report-q");
        const Answer other = ask(live, "top-p");
        umount2(over.c_str(), MNT_DETACH);
        live.stop();
        return "handed out " + std::to_string(a.paths.size()) + ", looked " + std::to_string(a.looked) +
               "; elsewhere looked " + std::to_string(other.looked);
    });
    if (text.rfind("skip: ", 0) == 0) GTEST_SKIP() << text;
    EXPECT_EQ(text, "handed out 0, looked 1; elsewhere looked 1");
}
