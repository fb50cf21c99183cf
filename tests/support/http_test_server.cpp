/*
 * Answers HTTP requests on loopback from a script of answers per path. One accepting thread gives
 * each connection a thread of its own, which reads up to the blank line, records the request,
 * picks an answer and sends it. Those threads share the recorded requests and the per-path counts
 * under mu_, and stop_ ends both the accepting and any delay still running.
 */
#include "tests/support/http_test_server.h"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace tarv_test {

TestServer::TestServer(std::map<std::string, std::vector<Answer>> routes) : routes_(std::move(routes)) {
    // The listener is opened before the thread starts, because accept_loop uses listener_ at once
    // and url needs port_.
    listener_ = http_socket::listen_on_loopback(&port_);
    acceptor_ = std::thread([this] { accept_loop(); });
}

TestServer::~TestServer() {
    stop_ = true;
    // Only the accepting thread adds to handlers_, so once it has ended the list can be walked
    // without a lock.
    acceptor_.join();
    for (std::thread& t : handlers_) t.join();
    http_socket::close_listener(listener_);
}

std::string TestServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<Request> TestServer::requests() {
    std::lock_guard<std::mutex> hold(mu_);
    return requests_;
}

void TestServer::accept_loop() {
    // Looks at stop_ every 50 ms.
    while (!stop_) {
        const std::intptr_t connection = http_socket::accept_within(listener_, 50);
        if (connection != -1) handlers_.emplace_back([this, connection] { answer(connection); });
    }
}

void TestServer::answer(std::intptr_t connection) {
    std::string in;
    char buf[4096];
    // The blank line may arrive split over two reads, so the whole text so far is searched each
    // time.
    while (in.find("\r\n\r\n") == std::string::npos) {
        const long n = http_socket::receive(connection, buf, sizeof buf, 10000);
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
        // getline cuts at \n and leaves the \r behind.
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
            // With two answers, requests one, two and three take indexes 0, 1 and 1.
            a = it->second[std::min(served, it->second.size() - 1)];
            ++served;
        }
    }
    // A slow answer waits in steps, so a server that stops is not held up
    // by one its client has long given up on.
    const HttpClock::time_point answer_at = HttpClock::now() + std::chrono::milliseconds(a.delay_ms);
    while (!stop_ && HttpClock::now() < answer_at) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string out = "HTTP/1.1 " + std::to_string(a.status) +
                            " X\r\nContent-Length: " + std::to_string(a.body.size()) + "\r\nConnection: close\r\n" +
                            a.headers + "\r\n" + a.body;
    http_socket::send_all(connection, out);
    http_socket::close_connection(connection);
}

}  // namespace tarv_test
