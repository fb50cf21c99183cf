// The test server's sockets on Linux.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/http_test_server.h"

namespace tarv_test::http_socket {

std::intptr_t listen_on_loopback(int* port) {
    // Close-on-exec keeps programs started by a test from inheriting the socket.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // The port in addr is still 0, so bind lets the system choose a free one and getsockname reads
    // it back.
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, 16) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::abort();
    }
    *port = ntohs(addr.sin_port);
    return fd;
}

std::intptr_t accept_within(std::intptr_t listener, int ms) {
    pollfd p{int(listener), POLLIN, 0};
    // A timeout gives 0 and an error -1; both become -1, and accept_loop simply looks at stop_
    // again.
    if (poll(&p, 1, ms) <= 0) return -1;
    const int fd = accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? -1 : fd;
}

long receive(std::intptr_t s, char* buf, size_t size, int ms) {
    pollfd p{int(s), POLLIN, 0};
    // Silence is reported as 0, just like a closed peer, so the reading loop in answer ends either
    // way.
    if (poll(&p, 1, ms) <= 0) return 0;
    return read(int(s), buf, size);
}

// MSG_NOSIGNAL matters when the client has already hung up: without it SIGPIPE would end the whole
// test program.
void send_all(std::intptr_t s, const std::string& data) { (void)!send(int(s), data.data(), data.size(), MSG_NOSIGNAL); }

void close_connection(std::intptr_t s) { close(int(s)); }

void close_listener(std::intptr_t s) { close(int(s)); }

}  // namespace tarv_test::http_socket
