// The live index on Windows: ready after its first build, it follows a
// desktop folder: a file made there is found by a query within 2 s and gone
// from the index within 2 s of its deletion; it saves its snapshot when it
// stops and starts from it the next time.
#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "index/index.h"
#include "index/live.h"
#include "tests/index/private_folder_win32.h"
#include "tests/support/windows_test_support.h"

using tarv_index::GenerationPtr;
using tarv_index::LiveIndex;
using tarv_index::LiveOptions;
using tarv_index::LiveState;
using tarv_test::TempTree;
using tarv_test::wide;

namespace {

using Clock = std::chrono::steady_clock;

// Polls until done() holds or the time is up; the time it took, or -1 ms.
std::chrono::milliseconds wait_for(std::chrono::milliseconds limit, const std::function<bool()>& done) {
    const Clock::time_point start = Clock::now();
    for (;;) {
        if (done()) return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        if (Clock::now() - start > limit) return std::chrono::milliseconds(-1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool indexed(const GenerationPtr& g, const std::string& path) {
    if (!g) return false;
    for (uint32_t e = 0; e < g->entries(); ++e)
        if (g->path_of(e) == path) return true;
    return false;
}

bool found(const LiveIndex& live, const std::string& query, const std::string& path) {
    const GenerationPtr g = live.current();
    if (!g) return false;
    for (const std::string& p : g->query(query, 100).paths)
        if (p == path) return true;
    return false;
}

struct World {
    TempTree t{"index-live"};
    LiveOptions options;
    World() {
        for (const char* f : {"root/a/q-old.txt", "root/b/c/notes", "root/users/me/Desktop/q-there.txt"}) t.file(f);
        options.scope.roots = {t.path("root")};
        options.snapshot = tarv_test::private_dir(t.path("cache")) + "\\index";
        options.desktops = {t.path("root/users/me/Desktop")};
    }
};

}  // namespace

TEST(LiveIndexWindows, FollowsADesktopFolder) {
    World w;
    LiveIndex live(w.options);
    live.start();
    ASSERT_GE(wait_for(std::chrono::seconds(60), [&] { return live.status().state == LiveState::kReady; }).count(), 0);
    EXPECT_EQ(live.status().files, 3u);
    ASSERT_TRUE(found(live, "q-there", w.t.path("root/users/me/Desktop/q-there.txt")));

    // Made, then deleted; each seen within 2 s. The time is the follower's:
    // a query finds only what the index holds, and the index is looked at
    // for what it holds, not through a query's last look at the disk.
    const std::string made = w.t.file("root/users/me/Desktop/q-new-on-the-desktop.txt");
    const auto seen = wait_for(std::chrono::seconds(2), [&] { return found(live, "q-new-on", made); });
    EXPECT_GE(seen.count(), 0) << "not found within 2 s";
    ASSERT_TRUE(DeleteFileW(wide(made).c_str()));
    const auto gone = wait_for(std::chrono::seconds(2), [&] { return !indexed(live.current(), made); });
    EXPECT_GE(gone.count(), 0) << "still indexed 2 s after its deletion";

    // A folder made on the desktop, and a file in it (Wine tells the watch of
    // the desktop of the folder only; the folder is read whole when it is
    // new).
    const std::string deep = w.t.file("root/users/me/Desktop/new-folder/q-inside.txt");
    EXPECT_GE(wait_for(std::chrono::seconds(2), [&] { return found(live, "q-inside", deep); }).count(), 0);
    EXPECT_EQ(live.status().state, LiveState::kReady);
    live.stop();
}

// A burst of changes larger than a watch's buffer holds while the follower
// is busy: whether the system reports each or only that it lost count (a
// catch-up by times then finds them), the index ends holding every file.
TEST(LiveIndexWindows, ABurstOfChangesIsNotLost) {
    World w;
    LiveIndex live(w.options);
    live.start();
    ASSERT_GE(wait_for(std::chrono::seconds(60), [&] { return live.status().state == LiveState::kReady; }).count(), 0);
    constexpr int kFiles = 3000;
    const std::string name(60, 'n');  // long names fill the buffer sooner
    for (int i = 0; i < kFiles; ++i) w.t.file("root/users/me/Desktop/q-burst-" + name + std::to_string(i));
    const std::string last = w.t.path("root/users/me/Desktop/q-burst-" + name + std::to_string(kFiles - 1));
    const auto all = wait_for(std::chrono::seconds(20), [&] {
        const GenerationPtr g = live.current();
        return g && g->query("q-burst", 100000).paths.size() == size_t(kFiles);
    });
    EXPECT_GE(all.count(), 0) << "not every file of the burst was found within 20 s: "
                              << live.current()->query("q-burst", 100000).paths.size();
    EXPECT_TRUE(found(live, "q-burst-" + name + std::to_string(kFiles - 1), last));
    live.stop();
}

TEST(LiveIndexWindows, StopsSavedAndStartsFromTheSnapshot) {
    World w;
    {
        LiveIndex live(w.options);
        live.start();
        ASSERT_GE(wait_for(std::chrono::seconds(60), [&] { return live.status().state == LiveState::kReady; }).count(),
                  0);
        live.stop();
    }
    ASSERT_NE(GetFileAttributesW(wide(w.options.snapshot).c_str()), INVALID_FILE_ATTRIBUTES);
    // Changed while no index ran: the catch-up from the snapshot sees it.
    const std::string later = w.t.file("root/b/q-made-while-stopped");
    LiveIndex again(w.options);
    again.start();
    ASSERT_GE(wait_for(std::chrono::seconds(60), [&] { return again.status().state == LiveState::kReady; }).count(), 0);
    EXPECT_TRUE(found(again, "q-made", later));
    EXPECT_EQ(again.status().files, 4u);
    again.stop();
}
