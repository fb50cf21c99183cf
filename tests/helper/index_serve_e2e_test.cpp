// End-to-end: the built tarvvovad-helper as the index process
// (index-serve) and as the search that asks it, on a small system scope of
// its own (TARVVOVAD_SYSTEM_ROOT) with its own runtime, cache and home
// folders. The three sources give the walk's answer; the process takes
// over a stale socket, lets a second one go, ends on SIGTERM and with its
// parent, saving the snapshot, and answers damaged requests safely.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "index/channel.h"
#include "tests/helper/child_process.h"
#include "tests/helper/search_output.h"
#include "tests/helper/test_tree.h"

using tarv_test::csv;
using tarv_test::TempTree;

namespace {

using Clock = std::chrono::steady_clock;

int64_t ms_since(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// What a search said: the sorted paths, the flags and the source.
struct Seen {
    std::vector<std::string> paths;
    bool limited = false;
    long long unreadable = 0;
    std::string source;
    bool ok = false;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    os << "source " << s.source << " ok " << s.ok << " limited " << s.limited << " unreadable " << s.unreadable
       << " paths " << s.paths.size() << "\n";
    for (const std::string& p : s.paths) os << "  " << testing::PrintToString(p) << "\n";
    return os;
}

bool same_answer(const Seen& a, const Seen& b) {
    return a.ok && b.ok && a.paths == b.paths && a.limited == b.limited && a.unreadable == b.unreadable;
}

// A started process, ended (SIGKILL) if the test leaves it running.
struct Started {
    pid_t pid = -1;
    ~Started() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Its exit status within ms, or -1.
    int wait_exit(int ms) {
        const auto t0 = Clock::now();
        while (ms_since(t0) < ms) {
            int status = 0;
            const pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
};

// A system scope of its own: folders, Chinese and decomposed names, links
// to a file, to a folder and round a loop, a name that is not UTF-8, and a
// folder the searching user cannot read. Everything runs as that user:
// nobody (65534) when the tests run as root, who can read every folder,
// else the tests' own user.
class World {
public:
    World() {
        uid_ = geteuid() == 0 ? 65534 : -1;
        sys_ = t_.dir("sys");
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                const std::string d = "sys/a" + std::to_string(a) + "/b" + std::to_string(b) + "/";
                t_.file(d + "file-" + std::to_string(b) + ".txt");
                t_.file(d + "q" + std::to_string(a * 3 + b) + "-notes.md");
            }
        t_.file("sys/\xE9\xA1\xB9\xE7\x9B\xAE/\xE6\x8A\xA5\xE5\x91\x8A.docx");  // 项目/报告.docx
        t_.file("sys/cafe\xCC\x81-q.txt");
        t_.file("sys/a1/bad\xFF-q.txt");
        t_.file("outside/q-target.txt");
        t_.link(t_.path("outside/q-target.txt"), "sys/a0/q-file-link");
        t_.link(t_.path("outside"), "sys/a0/q-folder-link");
        t_.link("..", "sys/a2/q-loop");
        t_.file("sys/locked/q-hidden.txt");
        chmod(t_.path("sys/locked").c_str(), uid_ == -1 ? 0 : 0700);  // root's own otherwise
        // Folders an hour old: an index trusts their times (one changed a
        // moment before it is read may change again unseen), so that a
        // snapshot with nothing changed since is taken as it is.
        nftw(
            sys_.c_str(),
            [](const char* p, const struct stat*, int type, FTW*) {
                const struct timespec times[2] = {{0, UTIME_OMIT}, {time(nullptr) - 3600, 0}};
                if (type == FTW_D || type == FTW_DNR) utimensat(AT_FDCWD, p, times, AT_SYMLINK_NOFOLLOW);
                return 0;
            },
            16, FTW_PHYS);
        for (const char* d : {"run", "cache", "home", "users"}) {
            const std::string p = t_.dir(d);
            chmod(p.c_str(), 0700);
            if (uid_ != -1 && chown(p.c_str(), uid_t(uid_), gid_t(uid_)) != 0) ADD_FAILURE() << "chown " << p;
        }
        env_ = {{"HOME", t_.path("home")},
                {"XDG_RUNTIME_DIR", t_.path("run")},
                {"XDG_CACHE_HOME", t_.path("cache")},
                {"TARVVOVAD_USERS_ROOT", t_.path("users")},
                {"TARVVOVAD_SYSTEM_ROOT", sys_}};
    }

    TempTree& tree() { return t_; }
    const std::string& sys() const { return sys_; }
    std::string socket_path() const { return t_.path("run/tarvvovad/index.sock"); }
    std::string snapshot_path() const { return t_.path("cache/tarvvovad/index"); }
    std::map<std::string, std::string>& env() { return env_; }

    tarv_test::ProgramResult helper(const std::vector<std::string>& args,
                                    const std::map<std::string, std::string>& extra = {}) const {
        std::map<std::string, std::string> env = env_;
        for (const auto& [k, v] : extra) env[k] = v;
        return tarv_test::run_program(TARV_HELPER_PATH, args, env, {.uid = uid_, .cwd = {}, .extra_fds = {}});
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
        s.limited = p.marker == "__TARV_LIMITED__=1";
        s.unreadable = p.unreadable;
        s.source = p.source;
        return s;
    }

    // Starts index-serve as the world's user, its output in the tree.
    void start_server(Started& s, const std::map<std::string, std::string>& extra = {}) {
        std::map<std::string, std::string> env = env_;
        for (const auto& [k, v] : extra) env[k] = v;
        s.pid = spawn(env);
    }

    // Waits until the running index answers a search (ms at most).
    bool wait_ready(int ms) const {
        const auto t0 = Clock::now();
        while (ms_since(t0) < ms) {
            if (search("q", 10).source == "index") return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }

    int uid() const { return uid_; }

private:
    pid_t spawn(const std::map<std::string, std::string>& env) const {
        std::vector<std::string> env_s;
        for (const auto& [k, v] : env) env_s.push_back(k + "=" + v);
        const pid_t pid = fork();
        if (pid == 0) {
            std::vector<char*> envp;
            for (std::string& e : env_s) envp.push_back(e.data());
            envp.push_back(nullptr);
            const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
            dup2(null_fd, 0);
            dup2(null_fd, 1);
            if (uid_ != -1 && (setgroups(0, nullptr) != 0 || setgid(gid_t(uid_)) != 0 || setuid(uid_t(uid_)) != 0))
                _exit(126);
            char* argv[] = {const_cast<char*>(TARV_HELPER_PATH), const_cast<char*>("index-serve"), nullptr};
            execve(argv[0], argv, envp.data());
            _exit(127);
        }
        return pid;
    }

    TempTree t_;
    std::string sys_;
    int uid_ = -1;
    std::map<std::string, std::string> env_;
};

const char* const kQueries[] = {
    "q", "file", ".txt", "\xE6\x8A\xA5\xE5\x91\x8A" /* 报告 */, "baogao", "cafe", "caf\xC3\xA9", "\xFF", "zzz-none",
};
const uint64_t kCaps[] = {100000, 3, 1};

// Every query and cap from the source the search picks, against the
// forced walk of the same tree; the source it says is want_source.
std::string compare_with_walk(const World& w, const std::string& want_source) {
    std::ostringstream diff;
    for (const char* q : kQueries)
        for (uint64_t cap : kCaps) {
            const Seen walked = w.search(q, cap, "walk");
            const Seen answered = w.search(q, cap);
            if (walked.source != "walk") diff << "the forced walk says " << walked.source << "\n";
            if (answered.source != want_source || !same_answer(walked, answered))
                diff << "query " << testing::PrintToString(q) << " cap " << cap << "\nwalk " << walked << "answer "
                     << answered;
        }
    return diff.str();
}

// When the file was last written, in ns (0: no file). (A replaced file may
// get its predecessor's inode number back.)
int64_t written_ns(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : 0;
}

// Whether the file at path is written again (written_ns differs from
// before) within 10 s.
bool replaced_soon(const std::string& path, int64_t before) {
    const auto t0 = Clock::now();
    while (written_ns(path) == before) {
        if (ms_since(t0) > 10000) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

bool exists(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

}  // namespace

TEST(IndexServe, TheThreeSourcesGiveTheWalksAnswer) {
    World w;
    // Neither a running index nor a snapshot: the walk.
    EXPECT_EQ(compare_with_walk(w, "walk"), "");
    const Seen unreadable = w.search("q", 100000);
    EXPECT_EQ(unreadable.unreadable, 1) << unreadable;
    EXPECT_FALSE(exists(w.snapshot_path()));

    // The running index.
    Started server;
    w.start_server(server);
    ASSERT_TRUE(w.wait_ready(20000));
    EXPECT_EQ(compare_with_walk(w, "index"), "");

    // Ended: the snapshot is saved, and answers next, brought up to date.
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    EXPECT_EQ(server.wait_exit(10000), 0);
    ASSERT_TRUE(exists(w.snapshot_path()));
    EXPECT_FALSE(exists(w.socket_path()));
    EXPECT_EQ(compare_with_walk(w, "snapshot"), "");

    const int64_t before = written_ns(w.snapshot_path());
    w.tree().file("sys/a1/b2/q-new.txt");
    ASSERT_EQ(unlink(w.tree().path("sys/a0/b0/q0-notes.md").c_str()), 0);
    EXPECT_EQ(compare_with_walk(w, "snapshot"), "");
    const Seen after = w.search("q-new", 10);
    EXPECT_EQ(after.source, "snapshot");
    EXPECT_EQ(after.paths, std::vector<std::string>{w.tree().path("sys/a1/b2/q-new.txt")});
    // The folders read again were saved back (by a process of its own,
    // soon after the answer): the snapshot was replaced.
    EXPECT_TRUE(replaced_soon(w.snapshot_path(), before));

    // A new folder with one inside it, a folder removed with all it held
    // and one renamed: the snapshot's answer still the walk's.
    w.tree().file("sys/a2/new/deeper/q-deep-new.txt");
    for (const char* f : {"sys/a0/b1/file-1.txt", "sys/a0/b1/q1-notes.md"})
        ASSERT_EQ(unlink(w.tree().path(f).c_str()), 0);
    ASSERT_EQ(rmdir(w.tree().path("sys/a0/b1").c_str()), 0);
    ASSERT_EQ(rename(w.tree().path("sys/a1/b0").c_str(), w.tree().path("sys/a1/b0-moved").c_str()), 0);
    EXPECT_EQ(compare_with_walk(w, "snapshot"), "");
    EXPECT_EQ(w.search("q-deep", 10).paths,
              std::vector<std::string>{w.tree().path("sys/a2/new/deeper/q-deep-new.txt")});

    // A damaged snapshot is no source. (The saves that the searches above
    // started are waited for, and no later one may replace it.)
    const int save_lock = open((w.snapshot_path() + ".save-lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(save_lock, 0);
    ASSERT_EQ(flock(save_lock, LOCK_EX), 0);
    {
        const int fd = open(w.snapshot_path().c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(pwrite(fd, "XXXX", 4, 100), 4);
        close(fd);
    }
    EXPECT_EQ(compare_with_walk(w, "walk"), "");
    close(save_lock);
}

// The time budget holds for every source: none at all cuts the answer short
// at once, as it does the walk's.
TEST(IndexServe, NoTimeMeansACutShortAnswer) {
    World w;
    Started server;
    w.start_server(server);
    ASSERT_TRUE(w.wait_ready(20000));
    const tarv_test::ProgramResult r = w.helper({"search", "system", csv("q"), "0", "100"});
    EXPECT_EQ(r.out, "__TARV_SOURCE__=walk\n__TARV_LIMITED__=1\n");
}

TEST(IndexServe, TheDesktopsAreAlwaysWalked) {
    World w;
    Started server;
    w.start_server(server);
    ASSERT_TRUE(w.wait_ready(20000));
    const tarv_test::ProgramResult r = w.helper({"search", "desktop", csv("q"), "20000", "100"});
    const tarv_test::ParsedOutput p = tarv_test::parse_output(r.out);
    EXPECT_TRUE(p.ok) << r.out;
    EXPECT_EQ(p.source, "walk");
}

TEST(IndexServe, TurnedOffMeansTheWalkAndNoSnapshot) {
    World w;
    const std::map<std::string, std::string> off = {{"TARVVOVAD_INDEX", "off"}};
    // The index process does not even start.
    Started refused;
    w.start_server(refused, off);
    EXPECT_EQ(refused.wait_exit(5000), 0);
    EXPECT_FALSE(exists(w.tree().path("run/tarvvovad")));

    // An index running: a search with the index off walks all the same.
    Started server;
    w.start_server(server);
    ASSERT_TRUE(w.wait_ready(20000));
    for (const char* q : kQueries) {
        const Seen s = w.search(q, 100, "", off);
        EXPECT_EQ(s.source, "walk");
        EXPECT_TRUE(same_answer(s, w.search(q, 100, "walk"))) << s;
    }
    ASSERT_EQ(kill(server.pid, SIGTERM), 0);
    ASSERT_EQ(server.wait_exit(10000), 0);

    // A snapshot in place, and the disk changed since: a search with the
    // index off neither reads nor writes it.
    const int64_t before = written_ns(w.snapshot_path());
    ASSERT_NE(before, 0);
    w.tree().file("sys/a2/q-while-off.txt");
    const Seen s = w.search("q-while-off", 10, "", off);
    EXPECT_EQ(s.source, "walk");
    EXPECT_EQ(s.paths, std::vector<std::string>{w.tree().path("sys/a2/q-while-off.txt")});
    EXPECT_EQ(written_ns(w.snapshot_path()), before);
    // (The same search with the index on takes the snapshot and saves it.)
    EXPECT_EQ(w.search("q-while-off", 10).source, "snapshot");
    EXPECT_TRUE(replaced_soon(w.snapshot_path(), before));

    // Nor does it make a cache folder.
    std::map<std::string, std::string> nowhere = off;
    nowhere["XDG_CACHE_HOME"] = w.tree().path("home/new-cache");
    EXPECT_EQ(w.search("q", 10, "", nowhere).source, "walk");
    EXPECT_FALSE(exists(w.tree().path("home/new-cache")));
}

TEST(IndexServe, ASecondServerExitsAndAStaleSocketIsTakenOver) {
    World w;
    // A socket left behind by a server that died.
    ASSERT_EQ(mkdir(w.tree().path("run/tarvvovad").c_str(), 0700), 0);
    if (w.uid() != -1) {
        ASSERT_EQ(chown(w.tree().path("run/tarvvovad").c_str(), uid_t(w.uid()), gid_t(w.uid())), 0);
    }
    {
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        memcpy(a.sun_path, w.socket_path().c_str(), w.socket_path().size() + 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << strerror(errno);
        close(fd);
    }
    if (w.uid() != -1) {
        ASSERT_EQ(chown(w.socket_path().c_str(), uid_t(w.uid()), gid_t(w.uid())), 0);
    }
    Started first;
    w.start_server(first);
    ASSERT_TRUE(w.wait_ready(20000));

    const auto t0 = Clock::now();
    Started second;
    w.start_server(second);
    EXPECT_EQ(second.wait_exit(5000), 0);
    EXPECT_LT(ms_since(t0), 5000);
    EXPECT_EQ(w.search("q", 10).source, "index");
    EXPECT_EQ(first.wait_exit(0), -1) << "the first server ended";
}

TEST(IndexServe, EndsWithTheProgramThatStartedIt) {
    World w;
    // A parent that starts the server, then is killed.
    Started parent;
    parent.pid = fork();
    if (parent.pid == 0) {
        Started server;
        w.start_server(server);
        server.pid = -1;  // left to end with this process
        pause();
        _exit(0);
    }
    ASSERT_TRUE(w.wait_ready(20000));
    ASSERT_EQ(kill(parent.pid, SIGKILL), 0);
    EXPECT_EQ(parent.wait_exit(5000), 128 + SIGKILL);
    const auto t0 = Clock::now();
    while (exists(w.socket_path()) && ms_since(t0) < 10000) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(exists(w.socket_path()));
    // It saved the snapshot on its way out (the socket goes first).
    while (!exists(w.snapshot_path()) && ms_since(t0) < 10000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(exists(w.snapshot_path()));
}

// The running server, asked by hand: a damaged request gets an error line
// or is closed, a client that never sends holds no one up, and the server
// answers the next one.
TEST(IndexServe, DamagedRequestsAreAnsweredSafely) {
    World w;
    Started server;
    w.start_server(server);
    ASSERT_TRUE(w.wait_ready(20000));
    const std::string path = w.socket_path();
    // The tests' user when that is the server's; else asked as the server's
    // user in a child.
    auto exchange = [&](const std::string& what, bool end_after) -> std::string {
        int fds[2];
        if (pipe(fds) != 0) return "no pipe";
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            if (w.uid() != -1 && (setgid(gid_t(w.uid())) != 0 || setuid(uid_t(w.uid())) != 0)) _exit(1);
            const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un a{};
            a.sun_family = AF_UNIX;
            memcpy(a.sun_path, path.c_str(), path.size() + 1);
            if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) _exit(1);
            timeval tv{5, 0};
            setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            size_t done = 0;
            while (done < what.size()) {
                const ssize_t k = send(fd, what.data() + done, what.size() - done, MSG_NOSIGNAL);
                if (k <= 0) break;
                done += size_t(k);
            }
            if (end_after) shutdown(fd, SHUT_WR);
            char buf[4096];
            ssize_t n;
            std::string got;
            while ((n = read(fd, buf, sizeof buf)) > 0) got.append(buf, size_t(n));
            if (n < 0 && errno != ECONNRESET) got += "<no end>";
            (void)!write(fds[1], got.data(), got.size());
            _exit(0);
        }
        close(fds[1]);
        std::string got;
        char buf[4096];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0) got.append(buf, size_t(n));
        close(fds[0]);
        waitpid(pid, nullptr, 0);
        return got;
    };
    struct Case {
        const char* name;
        std::string sent;
        bool end_after;
        std::string reply;
    } cases[] = {
        {"garbage", "\x01\xFFgarbage\n", false, "error not a request\n"},
        {"a search without a cap", "search 113\n", false, "error not a request\n"},
        {"too long", std::string(200000, '1'), false, "error request too long\n"},
        {"no line break", "status", true, "error no line break\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(exchange(c.sent, c.end_after), c.reply) << c.name;

    // One client that says nothing does not hold up the next.
    std::thread quiet([&] { exchange("", false); });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto t0 = Clock::now();
    const std::string status = exchange("status\n", false);
    EXPECT_LT(ms_since(t0), 1000);
    EXPECT_EQ(status.rfind("ready ", 0), 0u) << status;
    EXPECT_NE(status.find('\n'), std::string::npos);
    const std::string answer = exchange("search 45,110,111,116,101,115 2\n", false);  // "-notes", 2
    const tarv_test::ParsedOutput p = tarv_test::parse_output(answer);
    EXPECT_TRUE(p.ok) << answer;
    EXPECT_EQ(p.paths.size(), 2u);
    EXPECT_EQ(p.marker, "__TARV_LIMITED__=1");
    EXPECT_EQ(p.source, "") << "the server's answer has no source line: the helper adds it";
    quiet.join();
}

// Another user reaches neither the socket nor, through it, the index: the
// folder stops them (the peer check behind it is tested on its own, with an
// open folder, in the channel's tests).
TEST(IndexServe, AnotherUserIsRefused) {
    World w;
    if (w.uid() == -1) GTEST_SKIP() << "needs root to act as another user";
    Started server;
    w.start_server(server);
    ASSERT_TRUE(w.wait_ready(20000));
    // The server runs as nobody: root's search finds the socket's folder
    // not its own and asks nothing ...
    const tarv_test::ProgramResult r =
        tarv_test::run_program(TARV_HELPER_PATH, {"search", "system", csv("q"), "20000", "10"}, w.env(),
                               {.uid = -1, .cwd = {}, .extra_fds = {}});
    const tarv_test::ParsedOutput p = tarv_test::parse_output(r.out);
    EXPECT_TRUE(p.ok) << r.out;
    EXPECT_NE(p.source, "index");
    // ... and a third user cannot even connect.
    const tarv_test::ProgramResult third =
        tarv_test::run_program(TARV_HELPER_PATH, {"search", "system", csv("q"), "20000", "10"}, w.env(),
                               {.uid = 65533, .cwd = {}, .extra_fds = {}});
    const tarv_test::ParsedOutput p3 = tarv_test::parse_output(third.out);
    EXPECT_TRUE(p3.ok) << third.out << third.err;
    EXPECT_EQ(p3.source, "walk");
}

// A server that accepts and never answers costs a search a bounded wait,
// then the search goes on without it.
TEST(IndexServe, AHungServerDoesNotHangTheSearch) {
    World w;
    ASSERT_EQ(mkdir(w.tree().path("run/tarvvovad").c_str(), 0700), 0);
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, w.socket_path().c_str(), w.socket_path().size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << strerror(errno);
    ASSERT_EQ(listen(fd, 8), 0);
    // Run as the tests' own user: the listener is theirs.
    std::map<std::string, std::string> env = w.env();
    const auto t0 = Clock::now();
    const tarv_test::ProgramResult r = tarv_test::run_program(
        TARV_HELPER_PATH, {"search", "system", csv("q"), "20000", "10"}, env, {.uid = -1, .cwd = {}, .extra_fds = {}});
    const int64_t took = ms_since(t0);
    const tarv_test::ParsedOutput p = tarv_test::parse_output(r.out);
    EXPECT_TRUE(p.ok) << r.out;
    EXPECT_EQ(p.source, "walk");
    EXPECT_LT(took, 5000);
    // Within a small budget: ended in time, and said to be cut short.
    const auto t1 = Clock::now();
    const tarv_test::ProgramResult small = tarv_test::run_program(
        TARV_HELPER_PATH, {"search", "system", csv("q"), "300", "10"}, env, {.uid = -1, .cwd = {}, .extra_fds = {}});
    EXPECT_LT(ms_since(t1), 1500);
    const tarv_test::ParsedOutput ps = tarv_test::parse_output(small.out);
    EXPECT_TRUE(ps.ok) << small.out;
    EXPECT_EQ(ps.marker, "__TARV_LIMITED__=1");
    close(fd);
}
