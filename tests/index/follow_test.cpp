// The live index following the disk: changes on marked folders (made,
// deleted, renamed within and across folders, a folder moved, a folder
// deleted with its contents) reach the index through events alone; the
// marks stay within half of the free budget, the desktops' folders first;
// the folders left without a mark are found by the sweep; an overflow of
// the kernel's queue of events makes every folder be looked at.
//
// Every check compares every path the index holds (no look at the disk on
// the way, unlike a query) with the tree on the disk, polling with a
// deadline: the follower runs at idle priority and may be slow under load.
#include <gtest/gtest.h>

#include <ftw.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "index/index.h"
#include "index/live.h"
#include "index/watches_posix.h"
#include "tests/helper/test_tree.h"

using tarv_index::GenerationPtr;
using tarv_index::LiveIndex;
using tarv_index::LiveOptions;
using tarv_index::LiveStatus;
using tarv_test::TempTree;

namespace {

constexpr auto kDeadline = std::chrono::seconds(120);
// Sweeps that never come within a test: only events may find a change.
constexpr unsigned kNoSweeps = 3600 * 1000;

// Every path the generation holds, folders included, sorted.
std::vector<std::string> held(const GenerationPtr& g) {
    std::vector<std::string> paths;
    if (!g) return paths;
    for (uint32_t i = 0; i < g->entries(); ++i) paths.push_back(g->path_of(i));
    std::sort(paths.begin(), paths.end());
    return paths;
}

// Every folder, file and link under root, root included, sorted.
std::vector<std::string> on_disk(const std::string& root) {
    static std::vector<std::string>* out;
    std::vector<std::string> paths;
    out = &paths;
    nftw(
        root.c_str(),
        [](const char* p, const struct stat* st, int type, FTW*) {
            if (type == FTW_SL || S_ISDIR(st->st_mode) || S_ISREG(st->st_mode)) out->push_back(p);
            return 0;
        },
        16, FTW_PHYS);
    std::sort(paths.begin(), paths.end());
    return paths;
}

bool poll_until(const std::function<bool()>& done) {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string difference(const std::vector<std::string>& index, const std::vector<std::string>& disk) {
    std::string d;
    for (const std::string& p : index)
        if (!std::binary_search(disk.begin(), disk.end(), p)) d += "  stale " + p + "\n";
    for (const std::string& p : disk)
        if (!std::binary_search(index.begin(), index.end(), p)) d += "  missing " + p + "\n";
    return d;
}

// Waits until the index holds what the disk holds; "" or what differs.
std::string wait_until_equal(const LiveIndex& live, const std::string& root) {
    if (poll_until([&] { return held(live.current()) == on_disk(root); })) return "";
    return difference(held(live.current()), on_disk(root));
}

bool wait_until_following(const LiveIndex& live) {
    return poll_until([&] { return live.status().follow.following; });
}

// A system root with a desktop inside it and folders around it.
struct Tree {
    TempTree t;
    std::string root, desktop;
    Tree() {
        root = t.dir("sys");
        desktop = t.dir("sys/home/u/Desktop");
        t.file("sys/home/u/Desktop/notes.txt");
        t.file("sys/home/u/Desktop/work/plan.md");
        t.file("sys/home/u/Desktop/work/old/draft.md");
        t.file("sys/usr/share/doc/readme");
        t.file("sys/usr/lib/libq.so");
        t.file("sys/var/log/syslog");
    }
    LiveOptions options() const {
        LiveOptions o;
        o.scope.roots = {root};
        o.desktops = {desktop};
        o.sweep_period_ms = kNoSweeps;
        o.gather_ms = 20;
        o.watch_limit = uint64_t(1) << 40;  // room for every folder
        return o;
    }
};

// The inodes this process's inotify instances mark, from its fdinfo.
std::vector<ino_t> marked_inodes() {
    std::vector<ino_t> inodes;
    const std::vector<std::string> fds = on_disk("/proc/self/fdinfo");
    for (const std::string& f : fds) {
        std::ifstream in(f);
        std::string line;
        while (std::getline(in, line)) {
            const size_t at = line.find(" ino:");
            if (line.rfind("inotify wd:", 0) == 0 && at != std::string::npos)
                inodes.push_back(ino_t(std::stoull(line.substr(at + 5), nullptr, 16)));
        }
    }
    return inodes;
}

void remove_all(const std::string& dir) {
    nftw(
        dir.c_str(),
        [](const char* p, const struct stat*, int, FTW*) {
            remove(p);
            return 0;
        },
        16, FTW_DEPTH | FTW_PHYS);
}

}  // namespace

// Each change reaches the index through the marks alone (the sweeps never
// come), one after another on the same index; the snapshot saved at stop()
// holds the last state.
TEST(Follow, ChangesReachTheIndexThroughEvents) {
    Tree tree;
    TempTree cache;
    chmod(cache.root().c_str(), 0700);
    LiveOptions o = tree.options();
    o.snapshot = cache.path("index");
    LiveIndex live(o);
    live.start();
    ASSERT_TRUE(wait_until_following(live));
    ASSERT_EQ(wait_until_equal(live, tree.root), "") << "the first generation";
    const LiveStatus before = live.status();
    EXPECT_EQ(before.follow.folders_marked, before.folders) << "every folder fits in the budget";

    const TempTree& t = tree.t;
    struct Change {
        const char* what;
        std::function<void()> make;
    };
    const std::vector<Change> changes = {
        {"a file made on the desktop", [&] { t.file("sys/home/u/Desktop/new-q.txt"); }},
        {"a file made deep in the system", [&] { t.file("sys/usr/share/doc/more-q.txt"); }},
        {"a file deleted", [&] { unlink(t.path("sys/home/u/Desktop/notes.txt").c_str()); }},
        {"a file renamed within its folder",
         [&] { rename(t.path("sys/usr/lib/libq.so").c_str(), t.path("sys/usr/lib/libq.so.1").c_str()); }},
        {"a file renamed into another folder",
         [&] { rename(t.path("sys/var/log/syslog").c_str(), t.path("sys/home/u/Desktop/work/syslog-copy").c_str()); }},
        {"a folder moved with its contents",
         [&] { rename(t.path("sys/home/u/Desktop/work").c_str(), t.path("sys/var/work-moved").c_str()); }},
        {"a file made inside the moved folder", [&] { t.file("sys/var/work-moved/old/after-move.txt"); }},
        {"a folder tree made at once",
         [&] {
             t.file("sys/home/u/Desktop/fresh/a/b/c/deep-q.txt");
             t.file("sys/home/u/Desktop/fresh/a/side.txt");
         }},
        {"a file made in the new tree's deepest folder", [&] { t.file("sys/home/u/Desktop/fresh/a/b/c/d/e.txt"); }},
        {"a folder deleted with its contents", [&] { remove_all(t.path("sys/usr")); }},
        {"a link made", [&] { t.link("/nowhere", "sys/home/u/Desktop/dangling"); }},
        // No name changes: only its mode, which may make it unreadable.
        {"a folder's mode changed", [&] { chmod(t.path("sys/var/log").c_str(), 0500); }},
    };
    uint64_t merges = before.follow.merges;
    for (const Change& c : changes) {
        c.make();
        EXPECT_EQ(wait_until_equal(live, tree.root), "") << c.what;
        // A change that leaves the names as they were is equal at once.
        poll_until([&] { return live.status().follow.merges > merges; });
        const LiveStatus s = live.status();
        EXPECT_GT(s.follow.merges, merges) << c.what;
        merges = s.follow.merges;
    }
    const LiveStatus after = live.status();
    EXPECT_EQ(after.follow.sweeps, 0u);
    EXPECT_EQ(after.follow.overflows, 0u);
    EXPECT_GT(after.follow.events, 0u);
    // Folders that came got marks, folders that went lost theirs.
    EXPECT_EQ(after.follow.folders_marked, after.folders);
    const std::vector<std::string> disk = on_disk(tree.root);
    EXPECT_EQ(after.folders, uint64_t(std::count_if(disk.begin(), disk.end(), [](const std::string& p) {
                  struct stat st;
                  return lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
              })));
    live.stop();
    const GenerationPtr saved = tarv_index::Generation::load(o.snapshot, o.scope);
    ASSERT_TRUE(saved);
    EXPECT_EQ(difference(held(saved), on_disk(tree.root)), "");
}

// With a small budget: the marks never pass half of what was free, the
// desktops' folders are marked first, and a new desktop folder takes the
// place of another; the folders left without a mark are found by the sweep.
TEST(Follow, MarksStayWithinHalfTheFreeBudget) {
    Tree tree;
    for (int i = 0; i < 200; ++i) tree.t.file("sys/opt/pkg" + std::to_string(i) + "/sub/file");
    LiveOptions o = tree.options();
    // The desktop named through a link, as a user's may be.
    tree.t.link(tree.t.path("sys/home"), "home-link");
    o.desktops = {tree.t.path("home-link/u/Desktop")};
    // The desktop has 3 folders, the tree 413; other tests' marks come and
    // go beside this one's count.
    constexpr uint64_t kWanted = 100;
    o.watch_limit = tarv_index::watches_held("/proc", geteuid()) + 2 * kWanted;
    o.sweep_period_ms = 100;
    LiveIndex live(o);
    live.start();
    ASSERT_TRUE(wait_until_following(live));
    ASSERT_TRUE(poll_until([&] { return live.status().follow.sweeps > 0; }));
    LiveStatus s = live.status();
    EXPECT_EQ(s.follow.watch_limit, o.watch_limit);
    EXPECT_EQ(s.follow.watch_budget, (s.follow.watch_limit - s.follow.watches_elsewhere) / 2);
    if (s.follow.watch_budget < kWanted / 2) GTEST_SKIP() << "other watchers took the room this test counted on";
    ASSERT_LT(s.follow.watch_budget, s.folders);
    EXPECT_EQ(s.follow.folders_marked, s.follow.watch_budget) << "as many as the budget allows";
    EXPECT_EQ(s.follow.desktop_folders, 3u);
    EXPECT_EQ(s.follow.desktop_folders_marked, 3u);

    // The kernel holds exactly that many marks for this process: the
    // desktop's folders and the shallowest others.
    TempTree proc;
    proc.link("/proc/" + std::to_string(getpid()), std::to_string(getpid()));
    EXPECT_EQ(tarv_index::watches_held(proc.root(), geteuid()), s.follow.folders_marked);
    const std::vector<ino_t> marked = marked_inodes();
    EXPECT_EQ(marked.size(), s.follow.folders_marked);
    size_t deepest_marked = 0, shallowest_unmarked = ~size_t(0);
    for (const std::string& p : on_disk(tree.root)) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
        const bool is_marked = std::find(marked.begin(), marked.end(), st.st_ino) != marked.end();
        if (p.rfind(tree.desktop, 0) == 0) {
            EXPECT_TRUE(is_marked) << p;
            continue;
        }
        const size_t depth = size_t(std::count(p.begin(), p.end(), '/'));
        if (is_marked) deepest_marked = std::max(deepest_marked, depth);
        if (!is_marked) shallowest_unmarked = std::min(shallowest_unmarked, depth);
    }
    EXPECT_LE(deepest_marked, shallowest_unmarked) << "shallow folders first";

    // A change in a folder without a mark: only a sweep finds it.
    tree.t.file("sys/opt/pkg199/sub/swept-q.txt");
    EXPECT_EQ(wait_until_equal(live, tree.root), "") << "unmarked folder";
    // A new desktop folder is marked although the budget was spent.
    tree.t.file("sys/home/u/Desktop/new/inside.txt");
    EXPECT_TRUE(poll_until([&] { return live.status().follow.desktop_folders_marked == 4; }));
    EXPECT_EQ(wait_until_equal(live, tree.root), "") << "new desktop folder";
    s = live.status();
    EXPECT_EQ(s.follow.desktop_folders, 4u);
    EXPECT_LE(s.follow.folders_marked, s.follow.watch_budget);
    EXPECT_EQ(tarv_index::watches_held(proc.root(), geteuid()), s.follow.folders_marked);
    // A sweep that finds nothing new says the index is up to date now.
    const int64_t updated = s.updated_unix;
    EXPECT_TRUE(poll_until([&] { return live.status().updated_unix > updated; }));
}

// The kernel's queue of events is really overflowed while the follower
// reads none: the change made after the overflow has no event, and only
// the sweep of every folder that follows an overflow can find it.
TEST(Follow, AnOverflowSweepsEveryFolder) {
    std::ifstream limit_file("/proc/sys/fs/inotify/max_queued_events");
    uint64_t queue = 0;
    limit_file >> queue;
    if (queue == 0 || queue > 200000) GTEST_SKIP() << "the queue's length is unknown or too long: " << queue;
    Tree tree;
    tree.t.dir("sys/churn");
    LiveIndex live(tree.options());
    live.start();
    ASSERT_TRUE(wait_until_following(live));
    ASSERT_EQ(wait_until_equal(live, tree.root), "");
    ASSERT_EQ(live.status().follow.folders_marked, live.status().folders);

    live.hold_events_for_tests(true);
    // One event each for a create and an unlink: past the queue's end.
    for (uint64_t i = 0; i < queue / 2 + 64; ++i) {
        const std::string f = tree.t.file("sys/churn/f" + std::to_string(i));
        unlink(f.c_str());
    }
    tree.t.file("sys/var/log/after-overflow-q.txt");
    live.hold_events_for_tests(false);
    EXPECT_EQ(wait_until_equal(live, tree.root), "");
    const LiveStatus s = live.status();
    EXPECT_GE(s.follow.overflows, 1u);
    EXPECT_GE(s.follow.full_sweeps, 2u) << "the first at start, one after the overflow";
    EXPECT_EQ(s.follow.sweeps, 0u);
}

// A new folder is read by the merge that found it and marked after that:
// what came into it in between is seen by the look that follows its mark.
TEST(Follow, AFolderMarkedAfterItWasReadIsLookedAtAgain) {
    Tree tree;
    LiveOptions o = tree.options();
    std::atomic<bool> armed{false};
    o.merged_for_tests = [&] {
        if (armed.exchange(false)) tree.t.file("sys/var/new/came-before-the-mark-q.txt");
    };
    LiveIndex live(o);
    live.start();
    ASSERT_TRUE(wait_until_following(live));
    ASSERT_EQ(wait_until_equal(live, tree.root), "");
    armed.store(true);
    tree.t.dir("sys/var/new");
    EXPECT_EQ(wait_until_equal(live, tree.root), "");
    EXPECT_FALSE(armed.load()) << "the file was made between the merge and the mark";
    EXPECT_EQ(live.status().follow.sweeps, 0u);
}

// Queries hold the generation they started on while merges publish new
// ones beside it.
TEST(Follow, QueriesGoOnWhileChangesAreMerged) {
    Tree tree;
    LiveIndex live(tree.options());
    live.start();
    ASSERT_TRUE(wait_until_following(live));
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> answers{0};
    std::thread reader([&] {
        while (!stop.load()) {
            const GenerationPtr g = live.current();
            const tarv_index::Answer a = g->query("churn-q", 1000);
            for (const std::string& p : a.paths) EXPECT_NE(p.find("/churn-q"), std::string::npos) << p;
            answers.fetch_add(1);
        }
    });
    for (int i = 0; i < 40; ++i) {
        const std::string f = tree.t.file("sys/home/u/Desktop/churn-q" + std::to_string(i));
        if (i % 2) unlink(f.c_str());
    }
    EXPECT_EQ(wait_until_equal(live, tree.root), "");
    stop.store(true);
    reader.join();
    EXPECT_GT(answers.load(), 0u);
}

// The count of marks from /proc: an instance of this process with a known
// number of marks, seen through a /proc that holds only this process.
TEST(Follow, WatchesHeldCountsAProcesssMarks) {
    TempTree t, proc;
    proc.link("/proc/" + std::to_string(getpid()), std::to_string(getpid()));
    const uint64_t before = tarv_index::watches_held(proc.root(), geteuid());
    const int fd = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    for (const char* d : {"a", "b", "c"}) ASSERT_GE(inotify_add_watch(fd, t.dir(d).c_str(), IN_CREATE), 0);
    EXPECT_EQ(tarv_index::watches_held(proc.root(), geteuid()), before + 3);
    EXPECT_EQ(tarv_index::watches_held(proc.root(), geteuid() + 1), 0u) << "another user's process";
    close(fd);
    EXPECT_EQ(tarv_index::watches_held(proc.root(), geteuid()), before);
}
