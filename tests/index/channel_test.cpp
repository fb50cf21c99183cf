// The index's channel: where its socket may live, the lines both ends
// write, a server that answers only its own user and takes over a stale
// socket, a client that gives up on a server that does not answer, and
// requests that are damaged.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "index/channel.h"
#include "tests/helper/in_child.h"
#include "tests/helper/test_tree.h"

using tarv_index::ChannelServer;
using tarv_index::LiveState;
using tarv_index::LiveStatus;
using tarv_index::Request;
using tarv_test::in_child;
using tarv_test::TempTree;

namespace {

// Serves as both user id and group id. Only root can hand files to it or become it, so the tests
// that use it look at geteuid() first.
constexpr uid_t kOther = 65534;  // nobody

// Whole milliseconds, cut off rather than rounded: 199.9 ms counts as 199. The steady clock keeps
// a change of the system time out of the measurement.
int64_t ms_since(std::chrono::steady_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t).count();
}

// Binds a socket at path and closes it: the file a server leaves when it
// dies.
void leave_stale_socket(const std::string& path) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    // The + 1 copies the terminating zero as well. The path has to fit in sun_path with it, so
    // test folders must stay short.
    memcpy(a.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0) << strerror(errno);
    // Closing does not remove the name bind() made, so the file stays with nobody behind it.
    close(fd);
}

// A server on a thread of its own that answers every request it reads
// with reply (or, for a search, with search_reply) until stopped.
class TestServer {
public:
    // Keeps a reference to the server, not a copy: it must already be listening and must outlive
    // this object, which is why tests declare the server first.
    TestServer(ChannelServer& s, std::string reply, std::string search_reply = {})
        : server_(s), reply_(std::move(reply)), search_reply_(std::move(search_reply)) {
        thread_ = std::thread([this] { run(); });
    }
    ~TestServer() {
        // The flag has to be set before the join, or the thread would never leave its loop. An
        // idle thread notices within one 20 ms poll; a busy one finishes its connections first.
        stop_ = true;
        thread_.join();
    }
    int answered() const { return answered_; }

private:
    void run() {
        while (!stop_) {
            pollfd p{server_.fd(), POLLIN, 0};
            // The short timeout is what lets the loop look at stop_ again when no client comes;
            // with an endless wait the destructor's join would hang.
            if (poll(&p, 1, 20) <= 0) continue;
            // One wakeup may stand for several waiting connections, so they are taken until
            // accept_own returns a negative number. Only then is stop_ looked at again.
            for (int fd; (fd = server_.accept_own()) >= 0;) {
                const std::optional<Request> r = ChannelServer::read_request(fd, 1000);
                // A request that cannot be read is closed without a reply and is not counted, so
                // answered() tells how many real requests got through.
                if (r) {
                    ChannelServer::answer(fd, r->kind == Request::kSearch ? search_reply_ : reply_);
                    ++answered_;
                }
                // The count goes up before this close, so a client that waits for the connection
                // to end can rely on answered() including it.
                close(fd);
            }
        }
    }
    ChannelServer& server_;
    std::string reply_, search_reply_;
    // Atomic because the test's thread and the server's thread both touch it while the server
    // runs; the same goes for the counter.
    std::atomic<bool> stop_{false};
    std::atomic<int> answered_{0};
    std::thread thread_;
};

// Connects to path as a raw client, sends what, and reads until the server
// closes (at most timeout_ms).
std::string raw_exchange(const std::string& path, const std::string& what, int timeout_ms = 3000) {
    // Failures come back as text in the result instead of as assertions, so a comparison with the
    // expected reply fails and shows the cause, even when the call was made in a child process.
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    memcpy(a.sun_path, path.c_str(), path.size() + 1);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return "connect failed: " + std::string(strerror(errno));
    }
    // Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. The limit
    // holds for each read on its own; one that runs out ends the loop with an error, which is
    // added to the result in angle brackets.
    timeval tv{timeout_ms / 1000, (timeout_ms % 1000) * 1000};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    // A server that closed the connection already makes the send fail:
    // what it answered is still read below.
    if (!what.empty() && send(fd, what.data(), what.size(), MSG_NOSIGNAL) != ssize_t(what.size()) && errno != EPIPE &&
        errno != ECONNRESET) {
        close(fd);
        return "send failed: " + std::string(strerror(errno));
    }
    std::string out;
    char buf[4096];
    // Declared outside the loop because its last value is needed afterwards: 0 is an orderly end,
    // a negative number an error.
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) out.append(buf, size_t(n));
    // A server that closes without reading what was sent resets the
    // connection: closed all the same.
    if (n < 0 && errno != ECONNRESET) out += "<" + std::string(strerror(errno)) + ">";
    close(fd);
    return out;
}

// Sets a variable, or removes it when value is null, for the length of a block, then puts back
// what was there. The environment belongs to the whole process, so other threads see the change
// too.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied because setenv may invalidate the pointer getenv gave. had_
        // tells a variable that was set but empty from one that was not set, so each is restored
        // as it was.
        if (const char* old = getenv(name)) old_ = old, had_ = true;
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (had_)
            setenv(name_, old_.c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must live as long as the object; the callers pass
    // literals.
    const char* name_;
    std::string old_;
    bool had_ = false;
};

}  // namespace

// A refusal is an empty path, with the reason in the optional out argument. The cases run from no
// variable at all to a folder that exists but is not private to the user.
TEST(ChannelPath, OnlyAPrivateFolderOfTheUsersOwn) {
    TempTree t;
    {
        ScopedEnv none("XDG_RUNTIME_DIR", nullptr);
        std::string why;
        EXPECT_EQ(tarv_index::channel_path(&why), "");
        EXPECT_EQ(why, "no XDG_RUNTIME_DIR");
    }
    {
        // A relative folder would mean a different socket for each working directory, so server
        // and client could miss each other.
        ScopedEnv relative("XDG_RUNTIME_DIR", "run");
        EXPECT_EQ(tarv_index::channel_path(), "");
    }
    // Missing: made, mode 0700.
    const std::string fresh = t.dir("fresh");
    {
        ScopedEnv env("XDG_RUNTIME_DIR", fresh.c_str());
        EXPECT_EQ(tarv_index::channel_path(), fresh + "/tarvvovad/index.sock");
        struct stat st;
        // lstat does not follow links, so a link to a folder would fail the S_ISDIR check below.
        ASSERT_EQ(lstat((fresh + "/tarvvovad").c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        // st_mode also holds the file type; the mask leaves only the permission bits.
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
    // make plants something unsuitable where the private folder belongs. mkdir's mode is cut down
    // by the umask, so the cases that need wider permissions set them with chmod afterwards.
    struct Case {
        const char* name;
        std::function<void(const std::string& dir)> make;
    } refused[] = {
        {"open to others", [](const std::string& d) { mkdir(d.c_str(), 0700), chmod(d.c_str(), 0755); }},
        {"open to the group", [](const std::string& d) { mkdir(d.c_str(), 0700), chmod(d.c_str(), 0710); }},
        {"a link to a private folder",
         [&t](const std::string& d) {
             // The link's target is itself a folder with mode 0700, which leaves the link as the
             // only ground for refusal.
             mkdir(t.path("elsewhere").c_str(), 0700);
             symlink(t.path("elsewhere").c_str(), d.c_str());
         }},
        {"a file", [&t](const std::string& d) { t.file(d.substr(t.root().size() + 1)); }},
    };
    for (const Case& c : refused) {
        // The difference of the pointers is the case's index, giving run-0 to run-3. With a folder
        // each, no case finds what an earlier one planted.
        const std::string runtime = t.dir(std::string("run-") + std::to_string(&c - refused));
        c.make(runtime + "/tarvvovad");
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
        std::string why;
        EXPECT_EQ(tarv_index::channel_path(&why), "") << c.name;
        EXPECT_FALSE(why.empty()) << c.name;
    }
    // Giving a folder to another user takes root, so this part is left out otherwise. The mode
    // stays 0700, so only the owner is wrong.
    if (geteuid() == 0) {
        const std::string runtime = t.dir("run-theirs");
        mkdir((runtime + "/tarvvovad").c_str(), 0700);
        ASSERT_EQ(chown((runtime + "/tarvvovad").c_str(), kOther, kOther), 0);
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.c_str());
        std::string why;
        EXPECT_EQ(tarv_index::channel_path(&why), "");
        EXPECT_NE(why.find("another user"), std::string::npos) << why;
    }
}

TEST(ChannelLines, StatusLinesReadBackAndOthersAreRefused) {
    auto make = [](LiveState state, uint64_t files, uint64_t folders, int64_t t, uint64_t so_far, std::string why) {
        LiveStatus s;
        s.state = state;
        s.files = files;
        s.folders = folders;
        s.updated_unix = t;
        s.files_so_far = so_far;
        s.why = std::move(why);
        return s;
    };
    struct Case {
        LiveStatus status;
        std::string line;
    } cases[] = {
        {make(LiveState::kReady, 1000005, 99559, 1767225600, 0, ""), "ready 1000005 99559 1767225600"},
        {make(LiveState::kBuilding, 0, 0, 0, 4242, ""), "building 4242"},
        {make(LiveState::kLoading, 0, 0, 0, 0, ""), "loading"},
        {make(LiveState::kUnavailable, 0, 0, 0, 0, "no local disk"), "unavailable no local disk"},
    };
    // Statuses are compared through their lines, since a line carries only the fields its state
    // needs: for "building 4242" that is files_so_far alone.
    for (const Case& c : cases) {
        EXPECT_EQ(tarv_index::status_line(c.status), c.line);
        const std::optional<LiveStatus> back = tarv_index::parse_status_line(c.line);
        ASSERT_TRUE(back) << c.line;
        EXPECT_EQ(tarv_index::status_line(*back), c.line);
    }
    // A reason that would break the line is kept on it.
    EXPECT_EQ(tarv_index::status_line(make(LiveState::kUnavailable, 0, 0, 0, 0, "two\nlines")),
              "unavailable two lines");
    // A bare "unavailable" is among the lines refused below, so an empty reason needs a word in
    // its place for the line to read back.
    EXPECT_EQ(tarv_index::status_line(make(LiveState::kUnavailable, 0, 0, 0, 0, "")), "unavailable unknown");
    // The parser takes a line without its line break and is strict about case, number of fields,
    // signs and single spaces: "ready 1  2 3" fails on the doubled space alone.
    for (const char* bad :
         {"", "ready", "ready 1 2", "ready 1 2 3 4", "ready 1 2 -3", "ready a b c", "building", "building x",
          "loading now", "unavailable", "none", "READY 1 2 3", "ready 1  2 3", "loading\n"})
        EXPECT_FALSE(tarv_index::parse_status_line(bad)) << testing::PrintToString(bad);
}

TEST(ChannelLines, RequestsReadBackAndDamagedOnesAreRefused) {
    const std::optional<Request> status = tarv_index::parse_request("status");
    ASSERT_TRUE(status);
    EXPECT_EQ(status->kind, Request::kStatus);
    Request search;
    search.kind = Request::kSearch;
    // The query holds bytes above 127 and a space. On the line each byte is written as a decimal
    // number, 0xE6 as 230 and the space as 32, so no query can split the fields or end the line
    // early.
    search.query = "\xE6\x8A\xA5\xE5\x91\x8A q";
    search.max_results = 12000;
    const std::string line = tarv_index::request_line(search);
    EXPECT_EQ(line, "search 230,138,165,229,145,138,32,113 12000\n");
    // request_line ends with a line break but parse_request wants the line without it, so the last
    // character is dropped.
    const std::optional<Request> back = tarv_index::parse_request(line.substr(0, line.size() - 1));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->kind, Request::kSearch);
    EXPECT_EQ(back->query, search.query);
    EXPECT_EQ(back->max_results, 12000u);
    // Among these, 256 does not fit a byte, "97,,98" has an empty element, and the 23-digit limit
    // is too large for 64 bits, so it must be refused rather than wrapped round.
    for (const char* bad : {"", "status ", "Status", "status\r", "search", "search 97", "search 97 ", "search 97 x",
                            "search 97 -1", "search 97,,98 5", "search 256 5", "search 97 5 6", "search  97 5",
                            "search 97 99999999999999999999999", "frobnicate", "\xFF\xFE"})
        EXPECT_FALSE(tarv_index::parse_request(bad)) << testing::PrintToString(bad);
}

TEST(ChannelServer, DamagedRequestsAreAnsweredSafely) {
    struct Case {
        const char* name;
        std::string sent;
        bool close_after;  // the peer ends its side after sending
        bool request;
        std::string error;
    } cases[] = {
        {"a request", "status\n", false, true, ""},
        {"a request, more after it", "search 97 5\nstatus\n", false, true, ""},
        {"garbage", "\x01\x02\xFF garbage\n", false, false, "not a request"},
        {"too long", std::string(ChannelServer::kMaxRequestBytes + 10, '7'), false, false, "request too long"},
        {"too long with a line break after it", std::string(ChannelServer::kMaxRequestBytes + 10, '7') + "\n", false,
         false, "request too long"},
        {"no line break", "status", true, false, "no line break"},
        {"nothing at all", "", true, false, "no line break"},
    };
    // A socket pair stands in for a connection, so read_request is tested without a listening
    // server.
    for (const Case& c : cases) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
        // The long requests may not fit the socket's buffer. Sending them from this thread could
        // block before read_request is reached, so a second thread writes.
        std::thread writer([&] {
            size_t done = 0;
            // send may take only part of the data, so the rest is sent in further rounds until an
            // error stops it.
            while (done < c.sent.size()) {
                const ssize_t w = send(sv[1], c.sent.data() + done, c.sent.size() - done, MSG_NOSIGNAL);
                if (w <= 0) break;
                done += size_t(w);
            }
            // Ends only the sending direction, so the reader sees the end of input at once.
            // Without it the cases with no line break would run into the 2000 ms limit instead of
            // giving their error.
            if (c.close_after) shutdown(sv[1], SHUT_WR);
        });
        // Starts as a value no case expects, so a request that is read well passes only if
        // read_request empties the string itself.
        std::string error = "unset";
        const std::optional<Request> r = ChannelServer::read_request(sv[0], 2000, &error);
        close(sv[0]);  // a writer stuck on a full buffer gets an error
        writer.join();
        // Closed only after the join, because the writer uses this descriptor until it ends.
        close(sv[1]);
        EXPECT_EQ(bool(r), c.request) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    // A peer that goes quiet costs the server its time limit, no more, and
    // gets no answer.
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    // The start of a request with no line break and no end of input: read_request can only wait
    // for more.
    ASSERT_EQ(send(sv[1], "sta", 3, 0), 3);
    const auto t0 = std::chrono::steady_clock::now();
    std::string error = "unset";
    EXPECT_FALSE(ChannelServer::read_request(sv[0], 200, &error));
    // An empty error sets a timeout apart from a damaged request, whose error text is not empty.
    EXPECT_EQ(error, "");
    // The lower bound shows that the full limit was waited for, with 10 ms of slack; the upper one
    // leaves room for a slow machine.
    EXPECT_GE(ms_since(t0), 190);
    EXPECT_LT(ms_since(t0), 1500);
    close(sv[0]);
    close(sv[1]);
}

TEST(ChannelServer, OneServerPerPathAndAStaleSocketIsReplaced) {
    TempTree t;
    const std::string dir = t.dir("run");
    chmod(dir.c_str(), 0700);
    const std::string path = dir + "/index.sock";
    leave_stale_socket(path);
    // Shows that the leftover file counts as no server before listen() is asked to take its place.
    // A plain bind() would fail on a name that exists.
    ASSERT_FALSE(tarv_index::ask_status(path));

    ChannelServer first;
    ASSERT_EQ(first.listen(path), ChannelServer::Listen::kListening);
    struct stat now;
    ASSERT_EQ(lstat(path.c_str(), &now), 0);
    EXPECT_TRUE(S_ISSOCK(now.st_mode));
    EXPECT_EQ(now.st_mode & 0777, 0600u);
    {
        // Lives only in this block, so its thread has stopped using the descriptor before
        // first.close() below.
        TestServer answering(first, "loading\n");
        const std::optional<LiveStatus> s = tarv_index::ask_status(path);
        ASSERT_TRUE(s);
        EXPECT_EQ(s->state, LiveState::kLoading);

        ChannelServer second;
        std::string why;
        EXPECT_EQ(second.listen(path, &why), ChannelServer::Listen::kBusy) << why;
        // The first one still listens, and its socket is still there.
        EXPECT_TRUE(tarv_index::ask_status(path));
    }
    // Closed: the socket file is gone, and the next server listens.
    first.close();
    EXPECT_NE(lstat(path.c_str(), &now), 0);
    EXPECT_FALSE(tarv_index::ask_status(path));
    ChannelServer third;
    EXPECT_EQ(third.listen(path), ChannelServer::Listen::kListening);
}

TEST(ChannelServer, APathThatIsNoSocketIsLeftAlone) {
    TempTree t;
    const std::string dir = t.dir("run");
    chmod(dir.c_str(), 0700);
    const std::string file = t.file("run/index.sock", "keep me");
    ChannelServer s;
    std::string why;
    EXPECT_EQ(s.listen(file, &why), ChannelServer::Listen::kFailed);
    EXPECT_NE(why.find("not a socket"), std::string::npos) << why;
    struct stat st;
    ASSERT_EQ(lstat(file.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));

    // A link to a live server's socket: neither served nor asked.
    ChannelServer real;
    ASSERT_EQ(real.listen(dir + "/real.sock"), ChannelServer::Listen::kListening);
    TestServer answering(real, "loading\n");
    // The link leads to a server that does answer, as the last check shows, so an empty result
    // through it can only come from the link.
    const std::string link = t.link(dir + "/real.sock", "run/linked.sock");
    EXPECT_FALSE(tarv_index::ask_status(link));
    // The same object failed to listen above; another attempt on it must again report kFailed.
    EXPECT_EQ(s.listen(link, &why), ChannelServer::Listen::kFailed);
    EXPECT_TRUE(tarv_index::ask_status(dir + "/real.sock"));
}

// In a folder anyone may enter, with a socket anyone may open, only the
// peer check stands between another user and the index: it is closed
// unanswered, while the server's own user is answered.
TEST(ChannelServer, AnotherUsersConnectionIsClosedUnanswered) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempTree t;
    const std::string dir = t.dir("open");
    // listen() accepts a folder open to all: judging the folder is left to channel_path, which
    // this test goes round.
    chmod(dir.c_str(), 0777);
    const std::string path = dir + "/index.sock";
    ChannelServer s;
    ASSERT_EQ(s.listen(path), ChannelServer::Listen::kListening);
    chmod(path.c_str(), 0666);
    TestServer answering(s, "loading\n");
    const std::string theirs = in_child([&] {
        // The group goes first, since a process that has given up root may no longer change it.
        // Real, effective and saved ids are all set, so there is no way back to root.
        if (setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0)
            return std::string("skip: setresuid");
        return raw_exchange(path, "status\n");
    });
    if (theirs.rfind("skip: ", 0) == 0) GTEST_SKIP() << theirs;
    // Empty means connected and then closed without a byte. Had the connection failed, the text
    // would begin with "connect failed", so wrong permissions cannot pass for a refusal.
    EXPECT_EQ(theirs, "");
    EXPECT_EQ(raw_exchange(path, "status\n"), "loading\n");
    // Only the second exchange was counted; the other user's connection never got as far as a
    // request being read.
    EXPECT_EQ(answering.answered(), 1);
}

// The other way round: a server of another user is not asked, even where
// the client could reach it.
TEST(ChannelServer, AClientAsksNoServerOfAnotherUser) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
    TempTree t;
    const std::string dir = t.dir("open");
    chmod(dir.c_str(), 0777);
    const std::string path = dir + "/index.sock";
    // Two pipes keep the processes in step: a byte on ready says the child is listening, and
    // closing done tells it to end.
    int ready[2], done[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(done), 0);
    // The other user's server answers anyone: only the client's own check
    // can refuse it.
    const pid_t pid = fork();
    if (pid == 0) {
        close(ready[0]);
        // If the child kept its own copy of the write end, the parent's close would not show as a
        // hangup and the child would wait forever.
        close(done[1]);
        // _exit leaves without running the exit handlers or flushing the output buffers the child
        // inherited from the test process.
        if (setresgid(kOther, kOther, kOther) != 0 || setresuid(kOther, kOther, kOther) != 0) _exit(1);
        const int ls = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        memcpy(a.sun_path, path.c_str(), path.size() + 1);
        if (bind(ls, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(ls, 8) != 0) _exit(1);
        chmod(path.c_str(), 0666);
        (void)!write(ready[1], "x", 1);
        for (;;) {
            pollfd p[2] = {{ls, POLLIN, 0}, {done[0], POLLIN, 0}};
            // Nothing is ever written to done. When the parent closes its end, poll reports a
            // hangup in revents, which it does whether asked for or not, and the loop ends.
            if (poll(p, 2, -1) < 0 || p[1].revents) break;
            const int c = accept(ls, nullptr, nullptr);
            if (c < 0) continue;
            char buf[256];
            (void)!read(c, buf, sizeof buf);
            (void)!send(c, "loading\n", 8, MSG_NOSIGNAL);
            close(c);
        }
        _exit(0);
    }
    // With the parent's copy closed, a child that fails early makes the read below return 0
    // instead of blocking.
    close(ready[1]);
    close(done[0]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1) << "the other user's server did not start";
    EXPECT_EQ(raw_exchange(path, "status\n"), "loading\n");  // it does answer
    EXPECT_FALSE(tarv_index::ask_status(path));
    EXPECT_FALSE(tarv_index::ask_search(path, "q", 10, 1000));
    // Has to come before waitpid, which would otherwise wait for a child that is still serving.
    close(done[1]);
    close(ready[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// A server that never answers, or answers half, is taken for none, within
// the client's deadline.
TEST(ChannelClient, AHungOrBrokenServerIsNoServer) {
    TempTree t;
    const std::string dir = t.dir("run");
    chmod(dir.c_str(), 0700);
    {
        // Listening, never accepting: connections wait in its backlog.
        ChannelServer hung;
        ASSERT_EQ(hung.listen(dir + "/hung.sock"), ChannelServer::Listen::kListening);
        auto t0 = std::chrono::steady_clock::now();
        EXPECT_FALSE(tarv_index::ask_status(dir + "/hung.sock", 300));
        EXPECT_LT(ms_since(t0), 1500);
        t0 = std::chrono::steady_clock::now();
        // The last argument, 300, must end the wait although the one before it is 10000; otherwise
        // this would take far longer than the 1500 ms allowed.
        EXPECT_FALSE(tarv_index::ask_search(dir + "/hung.sock", "q", 10, 10000, 300));
        EXPECT_LT(ms_since(t0), 1500);
    }
    // The end of the reply decides: it must be a whole marker line, starting at the line's
    // beginning and closed by a line break. Results without one count as cut off and are dropped,
    // even if each line is complete.
    struct Case {
        const char* name;
        std::string reply;
        bool answered, ready;
    } cases[] = {
        {"a whole answer", "%2Fa%2Fq\n__TARV_UNREADABLE__=2\n__TARV_LIMITED__=1\n", true, true},
        {"an empty answer", "__TARV_LIMITED__=0\n", true, true},
        {"not ready", "__TARV_NOT_READY__\n", true, false},
        {"cut off", "%2Fa%2Fq\n%2Fb", false, false},
        {"no marker", "%2Fa%2Fq\n", false, false},
        {"a marker without its line break", "%2Fa%2Fq\n__TARV_LIMITED__=0", false, false},
        {"a marker that is no marker", "%2Fa%2Fq\nX__TARV_LIMITED__=0\n", false, false},
        {"nothing", "", false, false},
        {"an error line", "error not a request\n", false, false},
    };
    for (const Case& c : cases) {
        // Each round listens on the same path again. The server is declared before answering, so
        // the thread is joined before the server goes.
        ChannelServer s;
        const std::string path = dir + "/answer.sock";
        ASSERT_EQ(s.listen(path), ChannelServer::Listen::kListening);
        TestServer answering(s, "loading\n", c.reply);
        const std::optional<tarv_index::SearchReply> r = tarv_index::ask_search(path, "q", 10, 3000);
        EXPECT_EQ(bool(r), c.answered) << c.name;
        if (r) {
            EXPECT_EQ(r->ready, c.ready) << c.name;
            if (c.ready) {
                // The text comes back unchanged, marker lines included, so reading those is left
                // to the caller.
                EXPECT_EQ(r->text, c.reply) << c.name;
            }
        }
    }
}
