// A small HTTP/1.1 server on 127.0.0.1 for tests that fetch: scripted
// answers per path, every request recorded with its headers and time. The
// sockets are the platform's (http_test_server_posix.cpp,
// http_test_server_win32.cpp); library tarv_http_test_server.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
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
    explicit TestServer(std::map<std::string, std::vector<Answer>> routes);
    ~TestServer();
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;
    // The address of path on this server.
    std::string url(const std::string& path) const;
    std::vector<Request> requests();

private:
    void accept_loop();
    void answer(std::intptr_t connection);

    std::map<std::string, std::vector<Answer>> routes_;
    std::map<std::string, size_t> served_;
    std::intptr_t listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mu_;
    std::vector<Request> requests_;
    std::thread acceptor_;
    std::vector<std::thread> handlers_;  // used by the accepting thread only
};

// The platform's sockets, as the server uses them. A socket is an
// std::intptr_t, -1 for none.
namespace http_socket {
// A listening socket on 127.0.0.1 and its port; aborts when there is none.
std::intptr_t listen_on_loopback(int* port);
// A connection accepted within ms milliseconds, or -1.
std::intptr_t accept_within(std::intptr_t listener, int ms);
// Bytes received into buf, waiting at most ms milliseconds; 0 or less when
// the peer is done or nothing came.
long receive(std::intptr_t s, char* buf, size_t size, int ms);
void send_all(std::intptr_t s, const std::string& data);
// Ends a connection after its answer so that the client reads all of it.
void close_connection(std::intptr_t s);
void close_listener(std::intptr_t s);
}  // namespace http_socket

}  // namespace tarv_test
