// End to end: checkForUpdate through the real desktop helper against an HTTP
// server on 127.0.0.1 that this test runs and that records every request,
// with the server named by TARVVOVAD_SITE_URL as at the program's start-up;
// and a folder written by scripts/publish-update.sh, served by Python's
// static file server.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/command_line/command_line.h"
#include "app/program/globals.h"
#include "app/update/update_check.h"
#include "test_support.h"
#include "tests/support/http_test_server.h"

namespace {

using apptest::expect_reply;
using apptest::Ref;
using apptest::str;
using apptest::text_of;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// Update checks are driven the way a page drives them: a start call returns a token, and poll
// calls carrying it follow until the reply is no longer pending. The fixture turns an address into
// the program's global URLs, so a test sets up its server first, then points the program at it,
// then runs the check. Started checks are counted so that teardown can wait for as many finished
// workers. The remaining tests fork the publishing script, Python or the program itself, and judge
// them by exit status and by standard output and error read through one pipe.
const std::string kOwnStamp = "20260228182313";

using tarv_test::Answer;
using tarv_test::Request;
using tarv_test::TestServer;

// A loopback port with nothing listening on it.
int closed_port() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0, so bind lets the kernel pick a free one and getsockname reads
    // the choice back. The socket never listens, so a later connection to that port finds no
    // server.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    // The port is stored in network byte order: 8080 is the bytes 1F 90, which a little-endian
    // machine would read as 36895 without ntohs.
    return ntohs(addr.sin_port);
}

// Uses the runtime's own millisecond clock, so the result can be compared with the time stamp that
// a check puts into its requests.
int64_t now_ms() {
    Ref now(time_now_ms());
    return value_as_i64(now);
}

// The inner Ref is a temporary that lives to the end of the full expression, so the text value is
// still held while json_parse reads it.
Ref parse(const std::string& reply) { return Ref(json_parse(Ref(value_string(reply.c_str())))); }

// Takes the argument list as JSON text, such as ["manual", "start"] or ["manual", "poll", 7], and
// returns the reply as JSON text.
std::string ask(const std::string& args_json) {
    Ref args = str(args_json);
    Ref reply(app::check_for_update(args));
    return text_of(reply);
}

// The arguments are pasted in without escaping, so they must not contain quotes, backslashes or
// control characters.
std::string offer(const std::string& remote, const std::string& download, const std::string& site) {
    return R"({"ok":true,"updateAvailable":true,"localVersion":")" + kOwnStamp + R"(","remoteVersion":")" + remote +
           R"(","downloadUrl":")" + download + R"(","siteUrl":")" + site +
           R"(","message":"检测到新版本，是否下载并安装？"})";
}

// result is the last poll's reply, even if the polls ran out while it was still pending.
// pending_polls counts only the pending replies, so a check that is finished at the first poll
// leaves it at 0.
struct CheckRun {
    std::string result;
    int pending_polls = 0;
};

// Points the program at base as its start-up does with TARVVOVAD_SITE_URL
// set, and back to the build's server at the end.
class UpdateAgainstServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The helper beside this test program is the real one.
        Ref helper(app::desktop_helper_program_path());
        // A fatal failure in SetUp keeps the test body from running, so without the helper no
        // check is started.
        ASSERT_TRUE(apptest::file_exists(text_of(helper))) << text_of(helper);
        // The count of finished workers is carried over from earlier tests, so only its growth
        // matters: with a baseline of 9 and 2 starts, TearDown waits for 11.
        baseline_ = app::update_workers_finished_for_tests();
    }
    void TearDown() override {
        // The wait comes before the globals are rebuilt, so the addresses are not changed under a
        // check that is still running. If the wait gives up, the test fails.
        EXPECT_TRUE(
            apptest::eventually([&] { return app::update_workers_finished_for_tests() >= baseline_ + starts_; }));
        // The variable has to go before init_globals, which reads it again; otherwise the next
        // test would begin with this test's address.
        unsetenv("TARVVOVAD_SITE_URL");
        app::init_globals();
    }
    // base must end in a slash, because the file names are appended to it directly. A test may
    // call this repeatedly: setenv overwrites the old value, and init_globals must follow it for
    // the three URLs to change.
    void point_at(const std::string& base) {
        setenv("TARVVOVAD_SITE_URL", base.c_str(), 1);
        app::init_globals();
        ASSERT_EQ(text_of(app::site_url), base);
        ASSERT_EQ(text_of(app::version_url), base + "version.txt");
        ASSERT_EQ(text_of(app::download_url), base + "downloads/tarvvovad.exe");
    }
    // As the page does it: a start, then polls until the reply is no
    // longer pending.
    CheckRun run_check(const std::string& mode) {
        CheckRun run;
        // Each start adds one worker that TearDown waits for, so a check started without going
        // through this function would not be waited for.
        ++starts_;
        Ref started = parse(ask(R"([")" + mode + R"(", "start"])"));
        EXPECT_TRUE(apptest::bool_member(started, "pending"));
        const std::string poll =
            R"([")" + mode + R"(", "poll", )" + std::to_string(apptest::int_member(started, "token")) + "]";
        // At 20 ms a round, 3000 rounds give a check at least 60 seconds before the loop gives up
        // and returns the last reply.
        for (int i = 0; i < 3000; ++i) {
            std::this_thread::sleep_for(milliseconds(20));
            run.result = ask(poll);
            Ref reply = parse(run.result);
            Ref pending = apptest::member(reply, "pending");
            // The final replies have no pending member, which counts as not pending here and ends
            // the loop.
            if (!value_truthy(pending)) break;
            ++run.pending_polls;
        }
        return run;
    }

    int starts_ = 0;
    int64_t baseline_ = 0;
};

TEST_F(UpdateAgainstServer, AnswersOfTheServer) {
    const std::string info = "/updates/";
    const std::string file = "/updates/version.txt";
    // As the expected paths show, a body of this size counts as a failed attempt and is asked for
    // again, three times in all, while a short body that is not JSON is asked for once before
    // version.txt is tried.
    const std::string big(20000, '[');
    // Following this redirect would read a file of the local machine. The check has to treat it as
    // a failed attempt, so both addresses are tried three times, six requests in all.
    const Answer to_a_file{302, "", "Location: file:///etc/hostname\r\n"};
    // The port is known only once a case's server runs, so expected is a function of the base
    // address. Being a plain function pointer, it accepts only lambdas without captures.
    struct Case {
        const char* name;
        std::map<std::string, std::vector<Answer>> routes;
        std::vector<std::string> asked;  // paths, in order
        // Given the base URL: the expected result.
        std::string (*expected)(const std::string& base);
    } cases[] = {
        {"a higher version",
         {{info, {{200, R"({"version": "2026.03.01 08:00:00", "download_url": "https://dl.example/t.exe"})"}}}},
         {info},
         [](const std::string& base) { return offer("2026.03.01 08:00:00", "https://dl.example/t.exe", base); }},
        {"the program's own stamp",
         {{info, {{200, R"({"version": "20260228182313"})"}}}},
         {info},
         [](const std::string&) {
             // Adding an empty std::string makes the lambda return std::string; a bare literal
             // would make it return const char*, which does not fit the function pointer. The
             // stamp is written out here, so it has to change together with kOwnStamp.
             return R"({"ok":true,"updateAvailable":false,"localVersion":"20260228182313","remoteVersion":"20260228182313","message":"当前已是最新版本。"})" +
                    std::string();
         }},
        {"information that is not JSON",
         {{info, {{200, "<!doctype html><p>20990101000000</p>"}}}, {file, {{200, "20990101000000\n"}}}},
         {info, file},
         [](const std::string& base) { return offer("20990101000000", base + "downloads/tarvvovad.exe", base); }},
        {"information without a version",
         {{info, {{200, R"({"download_url": "https://dl.example/y.exe"})"}}},
          {file, {{200, "\r\n 20990101000000 \r\n"}}}},
         {info, file},
         [](const std::string& base) { return offer("20990101000000", "https://dl.example/y.exe", base); }},
        {"a version in character codes",
         {{info, {{200, "{}"}}}, {file, {{200, "50 48 57 57\n48 49 48 49\r\n0 0\n48 48 48 48 48 48\n"}}}},
         {info, file},
         [](const std::string& base) { return offer("20990101000000", base + "downloads/tarvvovad.exe", base); }},
        {"a blank download address",
         {{info, {{200, R"({"version": "20990101000000", "download_url": "  "})"}}}},
         {info},
         [](const std::string& base) { return offer("20990101000000", base + "downloads/tarvvovad.exe", base); }},
        {"an oversized answer",
         {{info, {{200, big}}}, {file, {{200, "20990101000000"}}}},
         {info, info, info, file},
         [](const std::string& base) { return offer("20990101000000", base + "downloads/tarvvovad.exe", base); }},
        {"redirects to a local file",
         {{info, {to_a_file}}, {file, {to_a_file}}},
         {info, info, info, file, file, file},
         [](const std::string&) {
             return R"({"ok":false,"error":"更新服务器暂时不可用，请稍后重试。"})" + std::string();
         }},
        {"a server error, then the answer",
         {{info, {{500, "busy"}, {200, R"({"version": "20990101000000"})"}}}},
         {info, info},
         [](const std::string& base) { return offer("20990101000000", base + "downloads/tarvvovad.exe", base); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has a server of its own, so the recorded requests belong to this case alone.
        // It must outlive run_check, which fetches from it.
        TestServer server(c.routes);
        point_at(server.url("/updates/"));
        // The two clock readings enclose the whole check, so the stamp in its requests must lie
        // between them.
        const int64_t before = now_ms();
        CheckRun run = run_check("manual");
        const int64_t after = now_ms();
        expect_reply(run.result, c.expected(server.url("/updates/")));

        // Every request: a GET with the no-cache header and the one stamp
        // of this check, the time of its start.
        std::vector<Request> reqs = server.requests();
        // The first request is read next, so an empty list has to stop the test here.
        ASSERT_FALSE(reqs.empty());
        // From "/updates/?t=1767225600000" this keeps "?t=1767225600000", and the number is read
        // after the first three characters. A target without a question mark makes substr throw,
        // which also fails the test.
        const std::string stamp = reqs[0].target.substr(reqs[0].target.find('?'));
        const int64_t t = std::atoll(stamp.c_str() + 3);
        EXPECT_TRUE(stamp.rfind("?t=", 0) == 0 && t >= before && t <= after) << stamp;
        std::vector<std::string> asked;
        for (const Request& r : reqs) {
            asked.push_back(r.target.substr(0, r.target.find('?')));
            EXPECT_EQ(r.target.substr(r.target.find('?')), stamp) << r.target;
            // Looks the header up by its lower-case name; "(none)" stands in for a missing one, so
            // that the failure message tells it from a wrong value.
            EXPECT_EQ(r.headers.count("cache-control") ? r.headers.at("cache-control") : "(none)", "no-cache");
        }
        // Comparing the whole list checks the order of the addresses and the number of attempts at
        // each.
        EXPECT_EQ(asked, c.asked);
        // A failed attempt is followed by a pause of 220 ms.
        for (size_t i = 1; i < reqs.size(); ++i) {
            // Two equal paths in a row are a retry; a change of path is the step to the next
            // address, which needs no pause. With info, info, info, file, the first two gaps are
            // checked and the third is not. The limit of 200 ms leaves 20 ms for differences in
            // when requests are recorded.
            if (asked[i] == asked[i - 1]) {
                EXPECT_GE(reqs[i].at - reqs[i - 1].at, milliseconds(200)) << i;
            }
        }
    }
}

TEST_F(UpdateAgainstServer, ServerThatIsDown) {
    point_at("http://127.0.0.1:" + std::to_string(closed_port()) + "/");
    expect_reply(run_check("manual").result, R"({"ok":false,"error":"更新服务器暂时不可用，请稍后重试。"})");
    // The same failure in silent mode carries the word "silent" in place of a message for the
    // user.
    expect_reply(run_check("silent").result, R"({"ok":false,"error":"silent"})");
}

TEST_F(UpdateAgainstServer, SlowServerIsPolledUntilItAnswers) {
    TestServer server({{"/updates/", {{200, R"({"version": "20990101000000"})", "", 1500}}}});
    point_at(server.url("/updates/"));
    CheckRun run = run_check("manual");
    // The answer is held back for 1500 ms, so polls 20 ms apart can see at most about 75 pending
    // replies. Asking for only 10 lets the test pass on a slow machine.
    EXPECT_GE(run.pending_polls, 10);
    expect_reply(run.result,
                 offer("20990101000000", server.url("/updates/") + "downloads/tarvvovad.exe", server.url("/updates/")));
}

// A child process whose standard output this test reads.
struct Child {
    // The value -1 means no process and no descriptor. Once spawned, a child should go through
    // read_all once, which closes the descriptor and collects the process.
    pid_t pid = -1;
    int out = -1;
};

Child spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    int p[2];
    // With O_CLOEXEC no other program started later inherits these ends. A long-running server
    // holding another child's write end would keep read_all from ever seeing the end of that
    // child's output.
    if (pipe2(p, O_CLOEXEC) != 0) std::abort();
    Child c;
    c.out = p[0];
    c.pid = fork();
    if (c.pid == 0) {
        // The copies made by dup2 do not carry the close-on-exec flag, so standard output and
        // error survive execv and share the pipe.
        dup2(p[1], 1);
        dup2(p[1], 2);
        for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv;
        // execv does not change the strings, so the cast is only for its signature. It does not
        // search PATH either, so the first argument must be a full path.
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit skips the exit handlers and buffered output that
        // the child copied from the test program.
        _exit(127);
    }
    // The parent's write end must be closed, or read would never report the end of the output.
    close(p[1]);
    return c;
}

// Everything the child writes, and its exit status.
std::string read_all(Child& c, int* status) {
    std::string out;
    char buf[4096];
    // The pipe is emptied before waitpid, because a child that writes more than the pipe holds
    // would block, and waiting for it first would never end.
    for (ssize_t n; (n = read(c.out, buf, sizeof buf)) > 0;) out.append(buf, size_t(n));
    close(c.out);
    int w = 0;
    // A child ended by a signal has no exit status and gives -1, as the servers stopped with
    // SIGTERM may do.
    waitpid(c.pid, &w, 0);
    *status = WIFEXITED(w) ? WEXITSTATUS(w) : -1;
    return out;
}

// Python's static file server on dir, at a free loopback port; *base is
// its address (empty when it did not start).
Child serve_folder(const std::string& dir, std::string* base) {
    // Port 0: the server takes a free port and names it on its first line.
    Child server =
        spawn({"/usr/bin/python3", "-u", "-m", "http.server", "0", "--bind", "127.0.0.1", "--directory", dir});
    std::string first;
    // Reads one byte at a time so that nothing after the first line is consumed; the request log
    // stays in the pipe for read_all. The loop also ends if the server exits early. Python's -u
    // option makes the line arrive without buffering.
    for (char ch; first.find('\n') == std::string::npos && read(server.out, &ch, 1) == 1;) first += ch;
    std::smatch port;
    base->clear();
    if (std::regex_search(first, port, std::regex("port ([0-9]+)")))
        *base = "http://127.0.0.1:" + port[1].str() + "/";
    else
        ADD_FAILURE() << first;
    return server;
}

TEST_F(UpdateAgainstServer, PublishedFolderServedByAStaticServer) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 not installed (scripts/deps.sh test)";
    apptest::TempDir root("publish");
    const std::string site = root.path() + "/site";
    int status = -1;
    Child publish =
        spawn({"/bin/bash", TARV_PUBLISH_SCRIPT, "2099.01.01 00:00:00", "https://dl.example/tarvvovad-2099.exe", site});
    std::string said = read_all(publish, &status);
    ASSERT_EQ(status, 0) << said;

    std::string base;
    Child server = serve_folder(site, &base);
    ASSERT_FALSE(base.empty());

    point_at(base);
    expect_reply(run_check("manual").result,
                 offer("2099.01.01 00:00:00", "https://dl.example/tarvvovad-2099.exe", base));
    // The server does not end by itself, so it must be stopped before read_all, which reads until
    // the output closes.
    kill(server.pid, SIGTERM);
    std::string log = read_all(server, &status);
    // The information was found at the base address itself.
    EXPECT_NE(log.find("\"GET /?t="), std::string::npos) << log;
    // version.txt exists in the folder, as the next line shows, so its absence from the log means
    // that the check did not need the fallback.
    EXPECT_EQ(log.find("version.txt"), std::string::npos) << log;
    EXPECT_EQ(apptest::read_file(site + "/version.txt"), "2099.01.01 00:00:00\n");
}

// A Windows setup published as the download: the offer names it under the
// base address, and the server hands out its bytes there.
TEST_F(UpdateAgainstServer, PublishedWindowsSetupIsTheDownload) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "python3 not installed (scripts/deps.sh test)";
    apptest::TempDir root("publish");
    const std::string site = root.path() + "/site";
    const std::string setup = root.path() + "/tarvvovad-setup-20990101000000.exe";
    // The length is given because the fourth byte is zero, where a plain C string would end after
    // three. The zero, 0xff and line-end bytes would also reveal any text conversion on the way.
    const std::string setup_bytes("MZ\x90\0 setup \xff\r\n", 14);
    apptest::write_file(setup, setup_bytes);
    // Here the server starts before the script runs, since the script needs the base address and
    // the port is known only then. The folder therefore has to exist beforehand.
    mkdir(site.c_str(), 0755);
    std::string base;
    Child server = serve_folder(site, &base);
    ASSERT_FALSE(base.empty());

    int status = -1;
    Child publish = spawn({"/bin/bash", TARV_PUBLISH_SCRIPT, "--setup", setup, base, site});
    std::string said = read_all(publish, &status);
    ASSERT_EQ(status, 0) << said;

    const std::string download = base + "downloads/tarvvovad-setup-20990101000000.exe";
    point_at(base);
    // The version comes from the file name: tarvvovad-setup-20990101000000.exe is offered as
    // 20990101000000.
    expect_reply(run_check("manual").result, offer("20990101000000", download, base));
    Child fetch = spawn(
        {"/usr/bin/python3", "-c",
         "import sys, urllib.request; sys.stdout.buffer.write(urllib.request.urlopen(sys.argv[1]).read())", download});
    // spawn joins standard error to the same pipe, so a Python error message would also make this
    // comparison fail.
    EXPECT_EQ(read_all(fetch, &status), setup_bytes);
    EXPECT_EQ(status, 0);
    kill(server.pid, SIGTERM);
    read_all(server, &status);
    EXPECT_EQ(apptest::read_file(site + "/version.txt"), "20990101000000\n");
}

// Each argument list (after the options) is refused with status 2 and a
// reason, and nothing is written into site.
void expect_publish_refuses(const std::vector<std::string>& options, const std::vector<std::vector<std::string>>& cases,
                            const std::string& site) {
    // site must not exist beforehand, because its absence afterwards is the proof that nothing was
    // written. Each case needs at least two arguments, as the messages print the first two.
    for (const auto& args : cases) {
        std::vector<std::string> argv = {"/bin/bash", TARV_PUBLISH_SCRIPT};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.insert(argv.end(), args.begin(), args.end());
        Child c = spawn(argv);
        int status = -1;
        std::string said = read_all(c, &status);
        EXPECT_EQ(status, 2) << args[0] << " " << args[1];
        EXPECT_FALSE(said.empty());
        EXPECT_FALSE(apptest::file_exists(site)) << args[0] << " " << args[1];
    }
}

TEST(PublishUpdate, RefusesBadArguments) {
    apptest::TempDir root("publish");
    const std::string site = root.path() + "/site";
    // No shell stands between spawn and the script's arguments, so the line break, the space and
    // the quote reach it exactly as written here.
    const std::vector<std::vector<std::string>> bad = {
        {"beta", "https://dl.example/t.exe", site},    {"", "https://dl.example/t.exe", site},
        {"2099\n1", "https://dl.example/t.exe", site}, {"2099", "ftp://dl.example/t.exe", site},
        {"2099", "file:///tmp/t.exe", site},           {"2099", "https://", site},
        {"2099", "https://dl.example/a b.exe", site},  {"2099", "https://dl.example/\"t.exe", site},
        {"2099", "https://dl.example/t.exe"},          {"2099", "https://dl.example/t.exe", site, "extra"},
    };
    expect_publish_refuses({}, bad, site);
}

TEST(PublishUpdate, RefusesABadSetup) {
    apptest::TempDir root("publish");
    const std::string site = root.path() + "/site";
    const std::string good = root.path() + "/tarvvovad-setup-20990101000000.exe";
    const std::string unnamed = root.path() + "/tarvvovad-setup.exe";
    const std::string short_stamp = root.path() + "/tarvvovad-setup-2099.exe";
    // All three files exist, so the first two cases are refused for their names and not for a
    // missing file, and the cases with the good file only for the address or the missing folder.
    for (const std::string& f : {good, unnamed, short_stamp}) apptest::write_file(f, "MZ");
    const std::string base = "https://dl.example/t/";
    const std::vector<std::vector<std::string>> bad = {
        {unnamed, base, site},
        {short_stamp, base, site},
        {root.path() + "/tarvvovad-setup-20990101000001.exe", base, site},  // no such file
        {good, "https://dl.example/t", site},                               // no final /
        {good, "ftp://dl.example/t/", site},
        {good, "https://dl.example/a b/", site},
        {good, "https://dl.example/t/?x=/", site},
        {good, base},
    };
    expect_publish_refuses({"--setup"}, bad, site);
}

// The program itself reads TARVVOVAD_SITE_URL at start-up and says why it
// keeps the build's server when the value is refused.
TEST(SiteUrlVariable, ProgramStartUp) {
    struct Case {
        const char* value;
        bool refused;
    } cases[] = {
        {"http://127.0.0.1:8000/", false},
        {"https://mirror.example.net/", false},
        {"http://mirror.example.net/", true},
        {"https://mirror.example.net", true},
    };
    for (const Case& c : cases) {
        Child program = spawn({TARV_PROGRAM, "--help"}, {{"TARVVOVAD_SITE_URL", c.value}});
        int status = -1;
        std::string out = read_all(program, &status);
        // A refused value does not stop the program: it still ends with 0, and only the printed
        // variable and value tell the two outcomes apart.
        EXPECT_EQ(status, 0) << c.value;
        EXPECT_EQ(out.find(std::string("TARVVOVAD_SITE_URL=") + c.value) != std::string::npos, c.refused)
            << c.value << "\n"
            << out;
    }
}

}  // namespace
