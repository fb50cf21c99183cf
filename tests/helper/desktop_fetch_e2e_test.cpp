// End-to-end on Linux: tarvvovad-desktop-helper fetch (the table both
// platforms share is fetch_e2e_test.cpp): only web addresses, the fetch
// ends with its parent, certificates are verified.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>

#include "tests/helper/child_process.h"
#include "tests/helper/fetch_run.h"
#include "tests/helper/test_tree.h"
#include "tests/support/http_test_server.h"

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using tarv_test::ProgramResult;

namespace tarv_test {

// The helper sees PATH as its whole environment, so proxy settings or a HOME from the test's own
// environment can't change the outcome. The call blocks until the helper has closed both outputs
// and ended. An exit code of 127 means it could not be executed.
FetchRun run_fetch(const std::string& url, const std::string& timeout_s) {
    ProgramResult r = run_program(TARV_DESKTOP_HELPER_PATH, {"fetch", url, timeout_s}, {{"PATH", "/usr/bin:/bin"}});
    return {r.exit_code, r.out, r.err};
}

const char* const kLocalFileUrl = "file:///etc/hostname";

}  // namespace tarv_test

namespace {

using tarv_test::run_fetch;
using tarv_test::TestServer;

TEST(DesktopFetch, OnlyWebAddressesAreFetched) {
    tarv_test::TempTree t;
    // The file exists and has content, so a fetch that followed the address would have something
    // to print; that gives the empty output checked below its meaning.
    std::string file = t.file("info.json", "{\"version\":\"9.9\"}");
    // The upper-case scheme catches a check that compares letters exactly. The explicit
    // std::string gives the list a single element type, without which the loop would not compile.
    for (const std::string& url :
         {"file://" + file, "FILE://" + file, std::string("dict://127.0.0.1:1/"), std::string()}) {
        tarv_test::FetchRun r = run_fetch(url, "1");
        EXPECT_EQ(r.exit_code, 1) << url;
        EXPECT_EQ(r.out, "") << url;
    }
}

// The fetch dies with the program that asked for it.
TEST(DesktopFetch, EndsWithItsParent) {
    TestServer server({{"/x", {{200, "too late", "", 20000}}}});
    std::string url = server.url("/x");
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the orphaned fetch comes back to us
    int pid_pipe[2];
    // Only the middle process learns the fetch's process id from fork(), so it passes it up
    // through this pipe.
    ASSERT_EQ(pipe2(pid_pipe, O_CLOEXEC), 0);
    pid_t parent = fork();
    if (parent == 0) {
        pid_t child = fork();
        if (child == 0) {
            // The 30 second limit is longer than the 10 second deadline below, so the fetch
            // running into its own timeout can't pass for ending with its parent.
            execl(TARV_DESKTOP_HELPER_PATH, TARV_DESKTOP_HELPER_PATH, "fetch", url.c_str(), "30",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        (void)!write(pid_pipe[1], &child, sizeof child);
        // Stays alive until the test kills it, so the moment of the parent's death is the test's
        // choice.
        pause();
        _exit(0);
    }
    pid_t helper = 0;
    ASSERT_EQ(read(pid_pipe[0], &helper, sizeof helper), ssize_t(sizeof helper));
    close(pid_pipe[0]);
    close(pid_pipe[1]);
    // One deadline covers both waits: if the request takes 2 seconds to arrive, 8 remain for the
    // fetch to end.
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (server.requests().empty() && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
    // The request must have arrived before the parent is killed, or the test would not show that a
    // running fetch is ended.
    ASSERT_EQ(server.requests().size(), 1u);

    kill(parent, SIGKILL);
    int status = 0;
    waitpid(parent, &status, 0);
    // Until it is handed over to us, the fetch is not our child (ECHILD).
    pid_t got = 0;
    // waitpid gives -1 before the handover and 0 while the fetch still runs; both differ from its
    // id, so polling goes on.
    while ((got = waitpid(helper, &status, WNOHANG)) != helper && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    // Cleans up a surviving fetch. The status then reads SIGKILL as well, so it is the check of
    // got that reports the failure.
    if (got != helper) {
        kill(helper, SIGKILL);
        waitpid(helper, &status, 0);
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
    EXPECT_EQ(got, helper) << "the fetch outlived its parent";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
}

// A server whose certificate nobody vouches for gets no request. Needs the
// openssl program for the server.
TEST(DesktopFetch, RefusesUnverifiedCertificates) {
    if (access("/usr/bin/openssl", X_OK) != 0) GTEST_SKIP() << "openssl not installed";
    tarv_test::TempTree t;
    std::map<std::string, std::string> env = {{"PATH", "/usr/bin:/bin"}, {"HOME", t.root()}};
    ProgramResult made =
        tarv_test::run_program("/usr/bin/openssl",
                               {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                "-days", "1", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1",
                                "-keyout", t.path("key.pem"), "-out", t.path("cert.pem")},
                               env);
    ASSERT_EQ(made.exit_code, 0) << made.err;

    // A free port: bind to 0, read it, let it go for the server.
    int probe = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), len), 0);
    getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    close(probe);
    std::string port = std::to_string(ntohs(addr.sin_port));

    std::string log = t.path("server.log");
    pid_t server = fork();
    if (server == 0) {
        // Both outputs share one open file and its offset, so neither overwrites the other.
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        // With -www the server answers requests with a status page, so a client that accepted the
        // certificate would receive a body.
        execl("/usr/bin/openssl", "openssl", "s_server", "-accept", ("127.0.0.1:" + port).c_str(), "-cert",
              t.path("cert.pem").c_str(), "-key", t.path("key.pem").c_str(), "-www", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Reads the whole log anew each time; a file not yet created reads as empty.
    auto read_log = [&] {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    auto deadline = Clock::now() + std::chrono::seconds(10);
    // s_server prints ACCEPT once it listens. Fetching earlier could fail merely because the
    // connection was refused.
    while (read_log().find("ACCEPT") == std::string::npos && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    tarv_test::FetchRun r = run_fetch("https://127.0.0.1:" + port + "/", "5");
    // Ended and reaped first, so the log is final when it is read below.
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    // A failed connection could look the same here, so the log check has to show that the
    // certificate was the cause.
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // The server saw our handshakes end with the verdict on its certificate.
    EXPECT_NE(read_log().find("unknown ca"), std::string::npos) << read_log();
}

}  // namespace
