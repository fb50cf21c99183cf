// A small HTTP/1.1 server on 127.0.0.1 for tests that fetch: scripted
// answers per path, every request recorded with its headers and time.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace tarv_test {

using HttpClock = std::chrono::steady_clock;

struct Answer {
    int status;
    std::string body;
    std::string headers = "";  // whole lines, each ending in \r\n
    int delay_ms = 0;
};

struct Request {
    std::string target;                          // path and query
    std::map<std::string, std::string> headers;  // names in lower case
    HttpClock::time_point at;
};

// An HTTP/1.1 server on 127.0.0.1 with a port of its own. The i-th request
// for a path (the query left out) gets that path's answer i, the last one
// repeating; a path without answers gets 404. One thread per connection, so
// a slow answer holds up nothing else.
class TestServer {
public:
    explicit TestServer(std::map<std::string, std::vector<Answer>> routes) : routes_(std::move(routes)) {
        listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(listen_fd_, 16) != 0 ||
            getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0 || pipe2(wake_, O_CLOEXEC) != 0) {
            std::abort();
        }
        port_ = ntohs(addr.sin_port);
        acceptor_ = std::thread([this] { accept_loop(); });
    }
    ~TestServer() {
        stop_ = true;
        (void)!write(wake_[1], "x", 1);
        acceptor_.join();
        for (std::thread& t : handlers_) t.join();
        close(listen_fd_);
        close(wake_[0]);
        close(wake_[1]);
    }
    // The address of path on this server.
    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    std::vector<Request> requests() {
        std::lock_guard<std::mutex> hold(mu_);
        return requests_;
    }

private:
    void accept_loop() {
        while (!stop_) {
            pollfd fds[2] = {{wake_[0], POLLIN, 0}, {listen_fd_, POLLIN, 0}};
            if (poll(fds, 2, -1) <= 0 || (fds[0].revents & POLLIN)) continue;
            int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd >= 0) handlers_.emplace_back([this, fd] { answer(fd); });
        }
    }

    void answer(int fd) {
        std::string in;
        char buf[4096];
        while (in.find("\r\n\r\n") == std::string::npos) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 10000) <= 0) break;
            ssize_t n = read(fd, buf, sizeof buf);
            if (n <= 0) break;
            in.append(buf, size_t(n));
        }
        Request req;
        req.at = HttpClock::now();
        std::istringstream head(in.substr(0, in.find("\r\n\r\n")));
        std::string line, method;
        std::getline(head, line);
        std::istringstream(line) >> method >> req.target;
        while (std::getline(head, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (char& c : name) c = char(tolower(static_cast<unsigned char>(c)));
            size_t value = line.find_first_not_of(' ', colon + 1);
            req.headers[name] = value == std::string::npos ? "" : line.substr(value);
        }
        Answer a{404, "not here"};
        {
            std::lock_guard<std::mutex> hold(mu_);
            requests_.push_back(req);
            const std::string path = req.target.substr(0, req.target.find('?'));
            auto it = routes_.find(path);
            if (it != routes_.end() && !it->second.empty()) {
                size_t& served = served_[path];
                a = it->second[std::min(served, it->second.size() - 1)];
                ++served;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(a.delay_ms));
        const std::string out = "HTTP/1.1 " + std::to_string(a.status) +
                                " X\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n" +
                                a.headers + "\r\n" + a.body;
        (void)!send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        close(fd);
    }

    std::map<std::string, std::vector<Answer>> routes_;
    std::map<std::string, size_t> served_;
    int listen_fd_ = -1, wake_[2] = {-1, -1}, port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<Request> requests_;
    std::thread acceptor_;
    std::vector<std::thread> handlers_;
};

}  // namespace tarv_test
