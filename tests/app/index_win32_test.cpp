// End-to-end on Windows: tarvvovad.com --index-status and a system search
// with the index process beside them, on a small system of its own
// (TARVVOVAD_SYSTEM_ROOT), with a %LOCALAPPDATA% and a pipe name of its own.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/beside_win32.h"
#include "tests/support/index_server_win32.h"
#include "tests/support/windows_test_support.h"

namespace {

using Clock = std::chrono::steady_clock;

struct World {
    tarv_test::TempTree t{"app-index"};
    std::map<std::string, std::string> env;
    World() {
        t.file("sys/a/kiwi-one.txt");
        t.file("sys/a/b/kiwi-two.txt");
        t.file("sys/c/plum.txt");
        t.dir("local");
        t.dir("users");
        static LONG serial = 0;
        env = {{"TARVVOVAD_SYSTEM_ROOT", t.path("sys")},
               {"LOCALAPPDATA", t.path("local")},
               {"TARVVOVAD_USERS_ROOT", t.path("users")},
               {"TARVVOVAD_INDEX_CHANNEL",
                "app-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(InterlockedIncrement(&serial))},
               {"TARVVOVAD_INDEX", ""}};
    }
    tarv_test::ProgramResult run(const std::vector<std::string>& args,
                                 const std::map<std::string, std::string>& extra = {}) const {
        std::map<std::string, std::string> e = env;
        for (const auto& [k, v] : extra) e[k] = v;
        return tarv_test::run_program(program_beside_me("tarvvovad.com"), args, e);
    }
    std::string status() const {
        const tarv_test::ProgramResult r = run({"--index-status"});
        EXPECT_EQ(r.exit_code, 0) << r.err;
        return text(r.out);
    }
    // The C runtime writes text: CR LF.
    static std::string text(std::string out) {
        out.erase(std::remove(out.begin(), out.end(), '\r'), out.end());
        return out;
    }
};

// "ready F D T" with a line break: F and D; false for any other line.
bool ready_counts(const std::string& line, unsigned long long& files, unsigned long long& folders) {
    unsigned long long t = 0;
    char end = 0;
    return sscanf(line.c_str(), "ready %llu %llu %llu%c", &files, &folders, &t, &end) == 4 && end == '\n' && t > 0;
}

}  // namespace

// No index process and no saved index: "none". With one: its counts. Once
// it ended with the program that started it: the saved index's counts.
// Turned off: "none" whatever there is.
TEST(IndexStatusWindows, TheRunningIndexThenItsSnapshotThenNone) {
    World w;
    EXPECT_EQ(w.status(), "none\n");
    unsigned long long files = 0, folders = 0;
    {
        tarv_test::IndexServer s;
        ASSERT_TRUE(s.start(w.env));
        const auto t0 = Clock::now();
        std::string line;
        while (Clock::now() - t0 < std::chrono::seconds(60)) {
            line = w.status();
            if (line.rfind("ready ", 0) == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(ready_counts(line, files, folders)) << line;
        EXPECT_EQ(files, 3u);
        EXPECT_EQ(folders, 4u);  // sys, a, a\b, c

        // A system search is answered by it; --walk walks.
        const tarv_test::ProgramResult found = w.run({"--search", "kiwi", "--scope", "system"});
        EXPECT_EQ(found.exit_code, 0) << found.err;
        EXPECT_NE(found.out.find(w.t.path("sys/a/b/kiwi-two.txt")), std::string::npos) << found.out;
        EXPECT_NE(found.err.find("index"), std::string::npos) << found.err;
        const tarv_test::ProgramResult walked = w.run({"--search", "kiwi", "--scope", "system", "--walk"});
        EXPECT_EQ(walked.exit_code, 0) << walked.err;
        EXPECT_NE(walked.out.find(w.t.path("sys/a/b/kiwi-two.txt")), std::string::npos) << walked.out;
        EXPECT_NE(walked.err, found.err);

        ASSERT_NE(s.helper(), nullptr);
        ASSERT_TRUE(s.end_parent());
        ASSERT_EQ(WaitForSingleObject(s.helper(), 20000), WAIT_OBJECT_0);
    }
    unsigned long long saved_files = 0, saved_folders = 0;
    const std::string saved = w.status();
    ASSERT_TRUE(ready_counts(saved, saved_files, saved_folders)) << saved;
    EXPECT_EQ(saved_files, files);
    EXPECT_EQ(saved_folders, folders);

    const tarv_test::ProgramResult off = w.run({"--index-status"}, {{"TARVVOVAD_INDEX", "off"}});
    EXPECT_EQ(off.exit_code, 0) << off.err;
    EXPECT_EQ(World::text(off.out), "none\n");
}
