// End-to-end: the built tarvvovad-helper run as a child process against
// users' folders and desktops that the tests build.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/helper/child_process.h"
#include "tests/helper/search_output.h"
#include "tests/helper/test_tree.h"

using tarv_test::TempTree;

namespace {

using Result = tarv_test::ProgramResult;

// Runs the helper with exactly the given environment. As another user when
// uid is not -1 (root can read every folder; another user cannot).
Result run_helper(const std::vector<std::string>& args, const std::map<std::string, std::string>& env, int uid = -1) {
    return tarv_test::run_program(TARV_HELPER_PATH, args, env, {.uid = uid, .cwd = {}, .extra_fds = {}});
}

// Whether the user could reach the path with the given access mode.
bool reachable_as(int uid, const std::string& path, int mode) {
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(gid_t(uid)) != 0 || setuid(uid_t(uid)) != 0) _exit(2);
        _exit(access(path.c_str(), mode) == 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

using tarv_test::csv;

// The users' folders of most tests: alice with the default desktop, bob
// with a localized one named in his user-dirs.dirs, carol without one; the
// current user "me" outside the users' root with a desktop named through
// XDG_CONFIG_HOME.
struct Desktops {
    TempTree t;
    std::string me, alice, bob;
    std::map<std::string, std::string> env;

    Desktops() {
        me = t.dir("me/My Desk");
        t.file("cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/My Desk\"\n");
        alice = t.dir("users/alice/Desktop");
        bob = t.dir("users/bob/\xE6\xA1\x8C\xE9\x9D\xA2");  // 桌面
        t.file("users/bob/.config/user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/\xE6\xA1\x8C\xE9\x9D\xA2\"\n");
        t.file("users/bob/Desktop/q-not-his-desktop.txt");
        t.file("users/carol/q-in-home-not-desktop.txt");
        env = {{"HOME", t.path("me")}, {"XDG_CONFIG_HOME", t.path("cfg")}, {"TARVVOVAD_USERS_ROOT", t.path("users")}};
    }
    Result search(const std::string& query, const std::string& timeout = "60000", const std::string& cap = "12000",
                  const std::string& scope = "desktop", int uid = -1) const {
        return run_helper({"search", scope, csv(query), timeout, cap}, env, uid);
    }
};

tarv_test::ParsedOutput parsed(const Result& r) {
    EXPECT_EQ(r.exit_code, 0) << r.err;
    tarv_test::ParsedOutput p = tarv_test::parse_output(r.out);
    EXPECT_TRUE(p.ok) << r.out;
    return p;
}

}  // namespace

TEST(HelperSearch, TrickyNamesOnEveryDesktopComeBackByteExact) {
    Desktops d;
    std::vector<std::string> want;
    const std::vector<std::string> tricky = {
        "space q name.txt",
        "it's \"q\".txt",
        "$(q whoami).sh",
        "%41q%2F",
        "new\nline q",
        "bad\xFF\xFEq.bin",
        "\xE6\x96\x87\xE4\xBB\xB6q.txt",  // 文件q.txt
        "\xF0\x9F\x98\x80q.png",          // emoji
        "<script>alert(q)<script>",
        "A-q.txt",
        "a-q.txt",
        "\xC3\x89-q.txt",  // É
        "\xC3\xA9-q.txt",  // é
        "Q-UPPER",
    };
    for (const std::string& name : tricky) want.push_back(d.t.file("users/alice/Desktop/" + name));
    want.push_back(d.t.file("me/My Desk/mine-q.txt"));
    want.push_back(d.t.file("users/bob/\xE6\xA1\x8C\xE9\x9D\xA2/bob-q.txt"));
    want.push_back(d.t.file("users/alice/Desktop/dir_q/inner-q.txt"));
    d.t.file("users/alice/Desktop/dir_q/inner.txt");  // directory names are not matched
    d.t.file("users/alice/Desktop/plain.txt");
    // Links: to a file (reported by its own path), to a folder outside and a
    // loop (neither followed nor reported).
    d.t.file("outside/outside-q.txt");
    want.push_back(d.t.link(d.t.path("outside/outside-q.txt"), "users/alice/Desktop/link-q.txt"));
    d.t.link(d.t.path("outside"), "users/alice/Desktop/linked-q-dir");
    d.t.link("..", "users/alice/Desktop/loop-q");
    // A chain of 300 folders.
    std::string chain = "users/alice/Desktop/deep";
    for (int i = 0; i < 300; ++i) chain += "/d";
    want.push_back(d.t.file(chain + "/deep-q.txt"));

    tarv_test::ParsedOutput p = parsed(d.search("Q"));
    EXPECT_EQ(p.marker, "__TARV_LIMITED__=0");
    EXPECT_EQ(tarv_test::sorted(p.paths), tarv_test::sorted(want));
}

TEST(HelperSearch, QueriesAreLiteralAndFoldLetterCase) {
    Desktops d;
    for (const char* name : {"A.txt", "a.txt", "b.TXT", "\xC3\x89t\xC3\xA9.doc", "ete.doc", "st*r", "what?", "plain",
                             "[x].md", "\xE6\xA1\x8C\xE9\x9D\xA2-notes"})
        d.t.file(std::string("users/alice/Desktop/") + name);
    d.t.file("users/alice/Desktop/folder-x/file.bin");
    struct Case {
        std::string query;
        std::vector<std::string> names;
    } cases[] = {
        {"a.txt", {"A.txt", "a.txt"}},
        {".TXT", {"A.txt", "a.txt", "b.TXT"}},
        {"\xC3\xA9T\xC3\x89", {"\xC3\x89t\xC3\xA9.doc", "ete.doc"}},  // éTÉ finds Été and, accents ignored, ete
        {"\xC3\xA9t\xC3\xA9.", {"\xC3\x89t\xC3\xA9.doc", "ete.doc"}},
        {"*", {"st*r"}},
        {"?", {"what?"}},
        {"[x]", {"[x].md"}},
        {"\xE6\xA1\x8C", {"\xE6\xA1\x8C\xE9\x9D\xA2-notes"}},
        {"ZM", {"\xE6\xA1\x8C\xE9\x9D\xA2-notes"}},  // and 桌面 by its pinyin (zhuo mian)
        {"folder", {}},                              // only a folder has that name
        {"absent", {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> want;
        for (const std::string& n : c.names) want.push_back(d.alice + "/" + n);
        tarv_test::ParsedOutput p = parsed(d.search(c.query));
        EXPECT_EQ(tarv_test::sorted(p.paths), tarv_test::sorted(want)) << c.query;
        EXPECT_EQ(p.marker, "__TARV_LIMITED__=0");
    }
}

TEST(HelperSearch, WalkOrderAcrossRootsAndFolders) {
    Desktops d;
    for (const char* f : {"me/My Desk/q0", "me/My Desk/s/q1", "users/alice/Desktop/q2", "users/alice/Desktop/a/q3",
                          "users/alice/Desktop/a/b/q4", "users/alice/Desktop/a/c/q5", "users/alice/Desktop/e/q6",
                          "users/alice/Desktop/q7", "users/bob/\xE6\xA1\x8C\xE9\x9D\xA2/q8",
                          "users/bob/\xE6\xA1\x8C\xE9\x9D\xA2/x/q9", "users/bob/\xE6\xA1\x8C\xE9\x9D\xA2/y/q10"})
        d.t.file(f);
    // Root list: the current user's desktop, then alice, then bob; the last is walked first.
    std::vector<std::string> want = tarv_test::model_walk(
        {d.me, d.alice, d.bob}, [](const std::string& n) { return tarv_test::contains_ascii_ci(n, "q"); });
    ASSERT_EQ(want.size(), 11u);
    tarv_test::ParsedOutput p = parsed(d.search("q"));
    EXPECT_EQ(p.paths, want);
    EXPECT_EQ(want.front().rfind(d.bob, 0), 0u);
    EXPECT_EQ(want.back().rfind(d.me, 0), 0u);
}

TEST(HelperSearch, ResultCapAndTimeBudget) {
    Desktops d;
    for (int i = 0; i < 40; ++i)
        d.t.file("users/alice/Desktop/f" + std::to_string(i % 4) + "/hit-" + std::to_string(i));
    std::vector<std::string> all =
        tarv_test::model_walk({d.me, d.alice, d.bob}, [](const std::string& n) { return n.rfind("hit-", 0) == 0; });
    ASSERT_EQ(all.size(), 40u);

    // Every name begins with the query: the cap keeps the first paths in
    // byte order, wherever the walk met them.
    tarv_test::ParsedOutput capped = parsed(d.search("HIT-", "60000", "7"));
    EXPECT_EQ(capped.marker, "__TARV_LIMITED__=1");
    const std::vector<std::string> by_path = tarv_test::sorted(all);
    EXPECT_EQ(tarv_test::sorted(capped.paths), std::vector<std::string>(by_path.begin(), by_path.begin() + 7));

    tarv_test::ParsedOutput roomy = parsed(d.search("HIT-", "60000", "41"));
    EXPECT_EQ(roomy.marker, "__TARV_LIMITED__=0");
    EXPECT_EQ(roomy.paths, all);

    Result timed = d.search("hit-", "0", "12000");
    EXPECT_EQ(timed.exit_code, 0);
    EXPECT_EQ(timed.out, "__TARV_SOURCE__=walk\n__TARV_LIMITED__=1\n");
}

TEST(HelperSearch, BlankQueriesPrintNothingAtAll) {
    Desktops d;
    d.t.file("users/alice/Desktop/ \xE3\x80\x80 .txt");  // a name of spaces would match a space query
    for (const std::string& q :
         {std::string(""), std::string(" "), std::string("  \t"), std::string("\xE3\x80\x80"),
          std::string("\xE3\x80\x80 \xC2\xA0"), std::string("\r\n"), std::string("\xE2\x80\xA8")}) {
        Result r = d.search(q);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out, "") << csv(q);
    }
    // A zero-width space is not white space: a real search runs.
    Result zw = d.search("\xE2\x80\x8B");
    EXPECT_EQ(zw.out, "__TARV_SOURCE__=walk\n__TARV_LIMITED__=0\n");
}

TEST(HelperSearch, NoUsableRootPrintsOnlyTheMarker) {
    TempTree t;
    t.dir("users/nodesk");
    std::map<std::string, std::string> env = {{"HOME", t.path("gone")}, {"TARVVOVAD_USERS_ROOT", t.path("users")}};
    Result r = run_helper({"search", "desktop", "113", "8000", "12000"}, env);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, "__TARV_SOURCE__=walk\n__TARV_LIMITED__=0\n");
    env["TARVVOVAD_USERS_ROOT"] = t.path("no-such-folder");
    EXPECT_EQ(run_helper({"search", "", "113", "8000", "12000"}, env).out,
              "__TARV_SOURCE__=walk\n__TARV_LIMITED__=0\n");
}

TEST(HelperSearch, OverlappingDesktopsReportEachFileOnce) {
    Desktops d;
    // The current user's desktop is a folder inside alice's desktop.
    d.t.file("cfg/user-dirs.dirs", "XDG_DESKTOP_DIR=\"" + d.alice + "/shared\"\n");
    std::vector<std::string> want = {d.t.file("users/alice/Desktop/shared/q-one"),
                                     d.t.file("users/alice/Desktop/shared/sub/q-two"),
                                     d.t.file("users/alice/Desktop/q-three")};
    tarv_test::ParsedOutput p = parsed(d.search("q-"));
    EXPECT_EQ(tarv_test::sorted(p.paths), tarv_test::sorted(want));
}

// Folders the walk cannot open are skipped and counted: the count line
// comes right before the closing marker, and only when there is one.
TEST(HelperSearch, UnreadableFoldersAreSkippedAndCounted) {
    Desktops d;
    std::vector<std::string> want = {d.t.file("users/alice/Desktop/open-q.txt"),
                                     d.t.file("users/alice/Desktop/after/q-after.txt")};
    d.t.file("users/alice/Desktop/locked/secret-q.txt");
    d.t.file("users/alice/Desktop/locked/inner/deeper-q.txt");  // never seen: not counted
    d.t.file("users/alice/Desktop/noread/hidden-q.txt");
    d.t.file("users/bob/\xE6\xA1\x8C\xE9\x9D\xA2/bob-q.txt");  // a whole desktop
    // Root reads every folder whatever its mode; run the helper as nobody
    // (uid 65534, no groups), who cannot. Before the modes change, so that
    // the check sees the tree as nobody will.
    int uid = -1;
    if (geteuid() == 0) {
        uid = 65534;
        if (!reachable_as(uid, TARV_HELPER_PATH, X_OK) || !reachable_as(uid, d.alice, R_OK | X_OK))
            GTEST_SKIP() << "the helper or the temporary folder cannot be reached as user " << uid;
    }
    tarv_test::ParsedOutput open_tree = parsed(d.search("q", "60000", "12000", "desktop", uid));
    EXPECT_EQ(open_tree.unreadable, 0);
    EXPECT_EQ(open_tree.paths.size(), want.size() + 4);

    ASSERT_EQ(chmod(d.t.path("users/alice/Desktop/locked").c_str(), 0), 0);
    ASSERT_EQ(chmod(d.t.path("users/alice/Desktop/noread").c_str(), 0311), 0);  // search but no read
    ASSERT_EQ(chmod(d.bob.c_str(), 0700), 0);                                   // bob's own, not nobody's
    Result r = d.search("q", "60000", "12000", "desktop", uid);
    tarv_test::ParsedOutput p = parsed(r);
    EXPECT_EQ(p.marker, "__TARV_LIMITED__=0");
    EXPECT_EQ(tarv_test::sorted(p.paths), tarv_test::sorted(want));
    EXPECT_EQ(p.unreadable, uid == -1 ? 0 : 3) << r.out;
    // The cap does not end the walk: every folder is still met and counted,
    // and the best-ranked match is kept (q-after.txt begins with the query).
    tarv_test::ParsedOutput capped = parsed(d.search("q", "60000", "1", "desktop", uid));
    EXPECT_EQ(capped.marker, "__TARV_LIMITED__=1");
    EXPECT_EQ(capped.paths, std::vector<std::string>{want[1]});
    EXPECT_EQ(capped.unreadable, uid == -1 ? 0 : 3);
    if (uid == -1) GTEST_SKIP() << "not root: this user may read the folders, so nothing was counted";
}

// Only regular files are results, and links to them: a pipe, a socket or a
// device node is no document, and an application opening a pipe can hang.
TEST(HelperSearch, OnlyRegularFilesAndLinksToThemAreResults) {
    Desktops d;
    const std::string desk = d.alice + "/";
    std::vector<std::string> want = {d.t.file("users/alice/Desktop/q-file.txt"),
                                     d.t.link(d.alice + "/q-file.txt", "users/alice/Desktop/q-link.txt")};
    ASSERT_EQ(mkfifo((desk + "q-fifo").c_str(), 0644), 0);
    d.t.link(desk + "q-fifo", "users/alice/Desktop/q-link-to-fifo");
    int sock = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string sock_path = desk + "q-socket";
    ASSERT_LT(sock_path.size(), sizeof addr.sun_path);
    memcpy(addr.sun_path, sock_path.c_str(), sock_path.size() + 1);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << strerror(errno);
    // Device nodes need root (or CAP_MKNOD) to make.
    const bool devices = mknod((desk + "q-char-device").c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0 &&
                         mknod((desk + "q-block-device").c_str(), S_IFBLK | 0644, makedev(7, 0)) == 0;
    tarv_test::ParsedOutput p = parsed(d.search("q-"));
    close(sock);
    EXPECT_EQ(p.marker, "__TARV_LIMITED__=0");
    EXPECT_EQ(tarv_test::sorted(p.paths), tarv_test::sorted(want));
    if (!devices) GTEST_SKIP() << "cannot make device nodes here (needs root): only the pipe and the socket were tried";
}

TEST(HelperSearch, SystemScopeLeavesOutKernelFileSystems) {
    if (access("/proc/self/status", R_OK) != 0) GTEST_SKIP() << "no /proc on this machine";
    // "status" names files in every /proc/PID folder; any hit there means /proc was entered.
    Desktops d;
    Result r = d.search("status", "3000", "200000", "system");
    tarv_test::ParsedOutput p = parsed(r);
    for (const std::string& path : p.paths) {
        for (const char* pseudo : {"/proc/", "/sys/", "/dev/pts/"}) EXPECT_NE(path.rfind(pseudo, 0), 0u) << path;
        EXPECT_EQ(path[0], '/');
        EXPECT_EQ(path.find("//"), std::string::npos) << path;
    }
}

// A folder on a dead mount: a FUSE file system whose server never answers,
// mounted straight from /dev/fuse (which needs root). Opening the folder
// blocks until the connection ends, as on a dead network share.
class DeadMount {
public:
    explicit DeadMount(const std::string& dir) : dir_(dir) {
        fd_ = open("/dev/fuse", O_RDWR | O_CLOEXEC);
        if (fd_ < 0) return;
        const std::string opts = "fd=" + std::to_string(fd_) + ",rootmode=40000,user_id=0,group_id=0";
        if (mount("tarv-dead", dir.c_str(), "fuse.tarv-dead", MS_NOSUID | MS_NODEV, opts.c_str()) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~DeadMount() { revive(); }
    bool mounted() const { return fd_ >= 0; }
    // Ends the connection: whatever waits on the mount fails at once.
    void revive() {
        std::lock_guard<std::mutex> hold(mu_);
        if (fd_ < 0) return;
        umount2(dir_.c_str(), MNT_DETACH);
        close(fd_);
        fd_ = -1;
    }

private:
    std::string dir_;
    std::mutex mu_;
    int fd_ = -1;
};

TEST(HelperSearch, DeadMountDoesNotHoldTheSearchPastItsBudget) {
    Desktops d;
    const std::string before = d.t.file("users/alice/Desktop/q-before.txt");
    DeadMount dead(d.t.dir("users/alice/Desktop/stall"));
    if (!dead.mounted()) GTEST_SKIP() << "cannot mount a FUSE file system here (needs root and /dev/fuse)";
    // Only if the helper hung past any reasonable time: end the connection so
    // that the test itself ends (and fails).
    std::atomic<bool> done{false}, rescued{false};
    std::thread rescue([&] {
        for (int waited = 0; waited < 60000 && !done; waited += 10) usleep(10000);
        if (!done) {
            rescued = true;
            dead.revive();
        }
    });
    Result r = d.search("q", "500");
    done = true;
    rescue.join();
    EXPECT_FALSE(rescued) << "the helper waited for the dead mount";
    tarv_test::ParsedOutput p = parsed(r);
    EXPECT_EQ(p.marker, "__TARV_LIMITED__=1");
    EXPECT_EQ(p.paths, std::vector<std::string>{before});
}

TEST(HelperCommandLine, UsageErrorsAndHelp) {
    std::map<std::string, std::string> env = {{"HOME", "/nonexistent"}, {"TARVVOVAD_USERS_ROOT", "/nonexistent"}};
    struct Case {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{}, 2},
        {{"frobnicate"}, 2},
        {{"open", "x"}, 2},  // not available in this program yet
        {{"search", "desktop", "97", "8000"}, 2},
        {{"search", "desktop", "97", "8000", "10", "extra"}, 2},  // not a source
        {{"search", "system", "97", "8000", "10", "WALK"}, 2},
        {{"search", "system", "97", "8000", "10", "walk", "extra"}, 2},
        {{"index-serve", "extra"}, 2},
        {{"search", "desktop", "256", "8000", "10"}, 2},
        {{"search", "desktop", "97,,98", "8000", "10"}, 2},
        {{"search", "desktop", "abc", "8000", "10"}, 2},
        {{"search", "desktop", "97", "-1", "10"}, 2},
        {{"search", "desktop", "97", "8000", "ten"}, 2},
    };
    for (const Case& c : cases) {
        Result r = run_helper(c.args, env);
        EXPECT_EQ(r.exit_code, c.code) << testing::PrintToString(c.args);
        EXPECT_EQ(r.out, "") << testing::PrintToString(c.args);
        EXPECT_NE(r.err.find("usage"), std::string::npos) << r.err;
    }
    Result help = run_helper({"--help"}, env);
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("search SCOPE BYTES TIMEOUT_MS MAX_RESULTS"), std::string::npos);
}
