// End-to-end on Windows: tarvvovad-helper.exe as the index process and as
// the search that asks it, on a small system of its own
// (TARVVOVAD_SYSTEM_ROOT), with a %LOCALAPPDATA% and a pipe name of its own
// (TARVVOVAD_INDEX_CHANNEL) so that tests run side by side. The index
// process's parent is a cmd.exe that the tests end, as the program ends.
// (Wine runs every process as one user: another user's client cannot be
// made here; tests/index/channel_win32_test.cpp checks the user check.)
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/helper/search_output.h"
#include "tests/support/beside_win32.h"
#include "tests/support/index_server_win32.h"
#include "tests/support/windows_test_support.h"

using tarv_test::csv;
using tarv_test::TempTree;

namespace {

using Clock = std::chrono::steady_clock;

struct Seen {
    bool ok = false;
    std::vector<std::string> paths;  // sorted
    std::string source;
    bool limited = false;
};

using Server = tarv_test::IndexServer;

class World {
public:
    World() {
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                const std::string d = "sys/a" + std::to_string(a) + "/b" + std::to_string(b) + "/";
                t_.file(d + "file-" + std::to_string(b) + ".txt");
                t_.file(d + "q" + std::to_string(a * 3 + b) + "-notes.md");
            }
        t_.file("sys/\xE9\xA1\xB9\xE7\x9B\xAE/\xE6\x8A\xA5\xE5\x91\x8A.docx");  // 项目/报告.docx
        t_.file("sys/Q Upper Case.TXT");
        t_.dir("sys/q-a-folder");
        t_.dir("local");
        t_.dir("users");
        static LONG serial = 0;
        env_ = {{"TARVVOVAD_SYSTEM_ROOT", t_.path("sys")},
                {"LOCALAPPDATA", t_.path("local")},
                {"TARVVOVAD_USERS_ROOT", t_.path("users")},
                {"TARVVOVAD_INDEX_CHANNEL",
                 "e2e-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(InterlockedIncrement(&serial))},
                {"TARVVOVAD_INDEX", ""}};
    }

    TempTree& tree() { return t_; }
    std::string snapshot_path() const { return t_.path("local/tarvvovad/index"); }

    tarv_test::ProgramResult helper(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& extra = {}) const {
        std::map<std::string, std::string> env = env_;
        for (const auto& [k, v] : extra) env[k] = v;
        return tarv_test::run_program(program_beside_me("tarvvovad-helper.exe"), args, env);
    }

    Seen search(const std::string& query, uint64_t cap, const std::string& source = "",
                const std::map<std::string, std::string>& extra = {}) const {
        std::vector<std::string> args = {"search", "system", csv(query), "20000", std::to_string(cap)};
        if (!source.empty()) args.push_back(source);
        const tarv_test::ProgramResult r = helper(args, extra);
        const tarv_test::ParsedOutput p = tarv_test::parse_output(r.out);
        Seen s;
        s.ok = r.exit_code == 0 && p.ok;
        s.paths = tarv_test::sorted(p.paths);
        s.source = p.source;
        s.limited = p.marker == "__TARV_LIMITED__=1";
        return s;
    }

    void start_server(Server& s) const { ASSERT_TRUE(s.start(env_)) << GetLastError(); }

    // Waits until the running index answers a search, and finds the index
    // process (the parent's child).
    bool wait_ready(Server& s, int ms) const {
        const auto t0 = Clock::now();
        while (Clock::now() - t0 < std::chrono::milliseconds(ms)) {
            if (search("q", 10).source == "index") return s.helper() != nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

private:
    TempTree t_{"index-serve"};
    std::map<std::string, std::string> env_;
};

bool file_exists(const std::string& path) {
    return GetFileAttributesW(tarv_test::wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Queries whose answers every source must give as the walk does: several
// hits, letter case, Chinese by its pinyin, a cap that cuts the answer.
struct Case {
    const char* query;
    uint64_t cap;
};
const Case kCases[] = {{"q", 100}, {"notes", 100}, {"UPPER", 100}, {"baogao", 100}, {"\xE6\x8A\xA5\xE5\x91\x8A", 100},
                       {"q", 3}};

void expect_as_the_walk(const World& w, const std::string& source) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.query) + " cap " + std::to_string(c.cap));
        const Seen walk = w.search(c.query, c.cap, "walk");
        const Seen got = w.search(c.query, c.cap);
        ASSERT_TRUE(walk.ok && got.ok);
        EXPECT_EQ(walk.source, "walk");
        EXPECT_EQ(got.source, source);
        EXPECT_EQ(got.paths, walk.paths);
        EXPECT_EQ(got.limited, walk.limited);
    }
}

}  // namespace

// No index process and no snapshot: the walk. The running index, then the
// snapshot it saved when its parent ended: the walk's answers, each
// source named on its line.
TEST(IndexServeWindows, EverySourceGivesTheWalksAnswer) {
    World w;
    expect_as_the_walk(w, "walk");
    EXPECT_FALSE(w.search("q", 100).paths.empty());
    {
        Server s;
        w.start_server(s);
        ASSERT_TRUE(w.wait_ready(s, 60000));
        expect_as_the_walk(w, "index");
    }
    ASSERT_TRUE(file_exists(w.snapshot_path()));
    expect_as_the_walk(w, "snapshot");
    // Changed since it was saved: caught up by the folders' times.
    w.tree().file("sys/a1/b2/q-made-after-the-save.txt");
    w.tree().file("sys/new-folder/q-in-a-new-folder.txt");
    expect_as_the_walk(w, "snapshot");
}

// Its parent ending, or its parent's word that it ends, ends the index
// process, with the index saved: a file the running index found is in the
// snapshot's bytes.
TEST(IndexServeWindows, EndsAndSavesWhenItsParentEnds) {
    for (const bool told : {false, true}) {
        SCOPED_TRACE(told ? "told" : "ended");
        World w;
        Server s;
        w.start_server(s);
        ASSERT_TRUE(w.wait_ready(s, 60000));
        // In the watched root itself: Wine reports to a watch only the
        // watched folder's own entries.
        const std::string made = w.tree().file("sys/q-found-while-running.txt");
        const auto t0 = Clock::now();
        bool found = false;
        while (!found && Clock::now() - t0 < std::chrono::seconds(10)) {
            const Seen seen = w.search("q-found-while", 10);
            found = seen.source == "index" && seen.paths == std::vector<std::string>{made};
            if (!found) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(found);
        EXPECT_EQ(tarv_test::read_whole_file(tarv_test::wide(w.snapshot_path())).find("q-found-while-running"),
                  std::string::npos);

        ASSERT_TRUE(told ? s.tell_end() : s.end_parent());
        ASSERT_EQ(WaitForSingleObject(s.helper(), 20000), WAIT_OBJECT_0) << "the index process did not end";
        DWORD code = 1;
        GetExitCodeProcess(s.helper(), &code);
        EXPECT_EQ(code, 0u);
        EXPECT_NE(tarv_test::read_whole_file(tarv_test::wide(w.snapshot_path())).find("q-found-while-running"),
                  std::string::npos);
        // No index process answers now: the snapshot does.
        EXPECT_EQ(w.search("q", 10).source, "snapshot");
    }
}

// A second index process finds the first answering and exits 0 at once;
// the first keeps answering.
TEST(IndexServeWindows, ASecondServerExitsAtOnce) {
    World w;
    Server s;
    w.start_server(s);
    ASSERT_TRUE(w.wait_ready(s, 60000));
    const auto t0 = Clock::now();
    const tarv_test::ProgramResult second = w.helper({"index-serve"});
    EXPECT_EQ(second.exit_code, 0) << second.err;
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
    EXPECT_EQ(w.search("q", 10).source, "index");
    EXPECT_EQ(WaitForSingleObject(s.helper(), 0), WAIT_TIMEOUT);
}

// TARVVOVAD_INDEX=off: no index process, every search walks (a running
// one too is not asked) and no snapshot is written.
TEST(IndexServeWindows, TurnedOffWalksAndSavesNothing) {
    World w;
    const std::map<std::string, std::string> off = {{"TARVVOVAD_INDEX", "off"}};
    const tarv_test::ProgramResult serve = w.helper({"index-serve"}, off);
    EXPECT_EQ(serve.exit_code, 0) << serve.err;
    const Seen walk = w.search("q", 100, "walk");
    const Seen seen = w.search("q", 100, "", off);
    EXPECT_EQ(seen.source, "walk");
    EXPECT_EQ(seen.paths, walk.paths);
    EXPECT_FALSE(file_exists(w.tree().path("local/tarvvovad")));

    Server s;
    w.start_server(s);
    ASSERT_TRUE(w.wait_ready(s, 60000));
    EXPECT_EQ(w.search("q", 100, "", off).source, "walk");
}
