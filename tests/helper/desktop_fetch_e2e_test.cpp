// End-to-end: tarvvovad-desktop-helper fetch against a local HTTP server
// that serves scripted answers and records every request.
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

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/helper/child_process.h"
#include "tests/helper/test_tree.h"

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using tarv_test::ProgramResult;

namespace {

struct Answer {
    Answer(int s, std::string b, std::string headers = "", int delay = 0)
        : status(s), body(std::move(b)), extra_headers(std::move(headers)), delay_ms(delay) {}
    int status;
    std::string body;
    std::string extra_headers;  // whole lines, each ending in \r\n
    int delay_ms;
};

struct Request {
    std::string path;
    std::map<std::string, std::string> headers;  // names in lower case
    Clock::time_point at;
};

// Answers the i-th request with script[i] (the last answer repeats) after its
// delay, one connection per request. Slow answers do not hold up others.
class ScriptedServer {
public:
    explicit ScriptedServer(std::vector<Answer> script) : script_(std::move(script)) {
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listen_fd_, 16) != 0 ||
            getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
            throw std::runtime_error("server setup failed");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        (void)!write(wake_[1], "x", 1);
        thread_.join();
        for (Conn& c : conns_) close(c.fd);
        close(listen_fd_);
        close(wake_[0]);
        close(wake_[1]);
    }
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<Request> requests() {
        std::lock_guard<std::mutex> lock(mu_);
        return requests_;
    }

private:
    struct Conn {
        int fd;
        std::string in;
        bool answered_scheduled = false;
        Clock::time_point answer_at;
        std::string out;
    };

    void loop() {
        while (!stop_) {
            std::vector<pollfd> fds = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
            for (Conn& c : conns_) fds.push_back({c.fd, short(c.answered_scheduled ? 0 : POLLIN), 0});
            int timeout = 50;
            for (Conn& c : conns_) {
                if (c.answered_scheduled) {
                    auto left = std::chrono::duration_cast<milliseconds>(c.answer_at - Clock::now()).count();
                    timeout = std::clamp(int(left), 0, timeout);
                }
            }
            poll(fds.data(), fds.size(), timeout);
            if (fds[1].revents & POLLIN) {
                int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
                if (fd >= 0) conns_.push_back({fd, "", false, {}, ""});
            }
            for (size_t i = 0; i < conns_.size();) {
                Conn& c = conns_[i];
                bool done = false;
                if (i + 2 < fds.size() && (fds[i + 2].revents & (POLLIN | POLLHUP | POLLERR))) {
                    char buf[4096];
                    ssize_t n = read(c.fd, buf, sizeof buf);
                    if (n <= 0)
                        done = true;
                    else
                        c.in.append(buf, size_t(n));
                    if (!done && c.in.find("\r\n\r\n") != std::string::npos) schedule(c);
                }
                if (!done && c.answered_scheduled && Clock::now() >= c.answer_at) {
                    send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
                    done = true;
                }
                if (done) {
                    close(c.fd);
                    conns_.erase(conns_.begin() + long(i));
                    fds.erase(fds.begin() + long(i) + 2);
                } else {
                    ++i;
                }
            }
        }
    }

    void schedule(Conn& c) {
        Request req;
        req.at = Clock::now();
        std::istringstream in(c.in.substr(0, c.in.find("\r\n\r\n")));
        std::string line, method, version;
        std::getline(in, line);
        std::istringstream(line) >> method >> req.path >> version;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (char& ch : name) ch = char(tolower(static_cast<unsigned char>(ch)));
            req.headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
        }
        size_t index;
        {
            std::lock_guard<std::mutex> lock(mu_);
            index = requests_.size();
            requests_.push_back(req);
        }
        const Answer& a = script_[std::min(index, script_.size() - 1)];
        c.out = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nContent-Length: " + std::to_string(a.body.size()) +
                "\r\nConnection: close\r\n" + a.extra_headers + "\r\n" + a.body;
        c.answer_at = req.at + milliseconds(a.delay_ms);
        c.answered_scheduled = true;
    }

    std::vector<Answer> script_;
    int listen_fd_ = -1, wake_[2] = {-1, -1}, port_ = 0;
    std::vector<Conn> conns_;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<Request> requests_;
    std::thread thread_;
};

ProgramResult fetch(const std::string& url, const std::string& timeout_s) {
    return tarv_test::run_program(TARV_DESKTOP_HELPER_PATH, {"fetch", url, timeout_s}, {{"PATH", "/usr/bin:/bin"}});
}

const std::string k16K(16 * 1024, 'v');

TEST(DesktopFetch, AttemptsAndAnswers) {
    struct Case {
        const char* name;
        std::vector<Answer> script;
        const char* timeout_s;
        std::string out;  // empty: nothing printed, exit 1
        size_t requests;
    } cases[] = {
        {"text", {{200, "{\"version\":\"2.1\"}"}}, "5", "{\"version\":\"2.1\"}\n", 1},
        {"byte order mark and Chinese",
         {{200, "\xEF\xBB\xBF\xE7\x89\x88\xE6\x9C\xAC 2.0\r\n"}},
         "5",
         "\xE7\x89\x88\xE6\x9C\xAC 2.0\r\n\n",
         1},
        {"server error, then text", {{500, "oops"}, {200, "2.2"}}, "5", "2.2\n", 2},
        {"not found every time", {{404, "missing"}}, "5", "", 3},
        {"blank, then text", {{200, " \r\n\t"}, {204, ""}, {200, "2.3"}}, "5", "2.3\n", 3},
        {"blank every time", {{200, "\xEF\xBB\xBF  \n"}}, "5", "", 3},
        {"exactly 16 KiB", {{200, k16K}}, "5", k16K + "\n", 1},
        {"over 16 KiB", {{200, k16K + "v"}}, "5", "", 3},
        {"redirect to a local file", {{302, "", "Location: file:///etc/hostname\r\n"}}, "5", "", 3},
        {"slow, then quick", {{200, "late", "", 3000}, {200, "2.4"}}, "1", "2.4\n", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedServer server(c.script);
        ProgramResult r = fetch(server.url("/info.json?t=1"), c.timeout_s);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, c.out.empty() ? 1 : 0) << r.err;
        std::vector<Request> reqs = server.requests();
        ASSERT_EQ(reqs.size(), c.requests);
        for (size_t i = 0; i < reqs.size(); ++i) {
            EXPECT_EQ(reqs[i].path, "/info.json?t=1");
            EXPECT_EQ(reqs[i].headers["cache-control"], "no-cache");
            // A failed attempt is followed by a pause of 220 ms.
            if (i > 0) {
                EXPECT_GE(reqs[i].at - reqs[i - 1].at, milliseconds(200)) << "attempt " << i;
            }
        }
    }
}

TEST(DesktopFetch, FollowsRedirectsWithinWebAddresses) {
    ScriptedServer server({{301, "", "Location: /moved\r\n"}, {200, "moved here"}});
    ProgramResult r = fetch(server.url("/start"), "5");
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, "moved here\n");
    std::vector<Request> reqs = server.requests();
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[1].path, "/moved");
}

TEST(DesktopFetch, OnlyWebAddressesAreFetched) {
    tarv_test::TempTree t;
    std::string file = t.file("info.json", "{\"version\":\"9.9\"}");
    for (const std::string& url :
         {"file://" + file, "FILE://" + file, std::string("dict://127.0.0.1:1/"), std::string()}) {
        ProgramResult r = fetch(url, "1");
        EXPECT_EQ(r.exit_code, 1) << url;
        EXPECT_EQ(r.out, "") << url;
    }
}

// The fetch dies with the program that asked for it.
TEST(DesktopFetch, EndsWithItsParent) {
    ScriptedServer server({{200, "too late", "", 20000}});
    std::string url = server.url("/x");
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);  // the orphaned fetch comes back to us
    int pid_pipe[2];
    ASSERT_EQ(pipe2(pid_pipe, O_CLOEXEC), 0);
    pid_t parent = fork();
    if (parent == 0) {
        pid_t child = fork();
        if (child == 0) {
            execl(TARV_DESKTOP_HELPER_PATH, TARV_DESKTOP_HELPER_PATH, "fetch", url.c_str(), "30",
                  static_cast<char*>(nullptr));
            _exit(127);
        }
        (void)!write(pid_pipe[1], &child, sizeof child);
        pause();
        _exit(0);
    }
    pid_t helper = 0;
    ASSERT_EQ(read(pid_pipe[0], &helper, sizeof helper), ssize_t(sizeof helper));
    close(pid_pipe[0]);
    close(pid_pipe[1]);
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (server.requests().empty() && Clock::now() < deadline) std::this_thread::sleep_for(milliseconds(10));
    ASSERT_EQ(server.requests().size(), 1u);

    kill(parent, SIGKILL);
    int status = 0;
    waitpid(parent, &status, 0);
    // Until it is handed over to us, the fetch is not our child (ECHILD).
    pid_t got = 0;
    while ((got = waitpid(helper, &status, WNOHANG)) != helper && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
    }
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
        int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(fd, 1);
        dup2(fd, 2);
        execl("/usr/bin/openssl", "openssl", "s_server", "-accept", ("127.0.0.1:" + port).c_str(), "-cert",
              t.path("cert.pem").c_str(), "-key", t.path("key.pem").c_str(), "-www", static_cast<char*>(nullptr));
        _exit(127);
    }
    auto read_log = [&] {
        std::ifstream in(log);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    };
    auto deadline = Clock::now() + std::chrono::seconds(10);
    while (read_log().find("ACCEPT") == std::string::npos && Clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    ProgramResult r = fetch("https://127.0.0.1:" + port + "/", "5");
    kill(server, SIGTERM);
    waitpid(server, nullptr, 0);
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_EQ(r.out, "");
    // The server saw our handshakes end with the verdict on its certificate.
    EXPECT_NE(read_log().find("unknown ca"), std::string::npos) << read_log();
}

}  // namespace
