// The test server's sockets on Windows (Winsock).
#include <winsock2.h>

#include <cstdlib>

#include "tests/support/http_test_server.h"

namespace tarv_test::http_socket {

namespace {

bool readable_within(SOCKET s, int ms) {
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(s, &ready);
    timeval wait{ms / 1000, (ms % 1000) * 1000};
    return select(0, &ready, nullptr, nullptr, &wait) > 0;
}

}  // namespace

std::intptr_t listen_on_loopback(int* port) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0) std::abort();
    const SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int len = sizeof addr;
    if (s == INVALID_SOCKET || bind(s, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(s, 16) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        std::abort();
    }
    *port = ntohs(addr.sin_port);
    return std::intptr_t(s);
}

std::intptr_t accept_within(std::intptr_t listener, int ms) {
    if (!readable_within(SOCKET(listener), ms)) return -1;
    const SOCKET c = accept(SOCKET(listener), nullptr, nullptr);
    return c == INVALID_SOCKET ? -1 : std::intptr_t(c);
}

long receive(std::intptr_t s, char* buf, size_t size, int ms) {
    if (!readable_within(SOCKET(s), ms)) return 0;
    return recv(SOCKET(s), buf, int(size), 0);
}

void send_all(std::intptr_t s, const std::string& data) { send(SOCKET(s), data.data(), int(data.size()), 0); }

void close_connection(std::intptr_t s) {
    // Closing a socket with unread input resets it, and the client may lose
    // the answer: end the sending side and read until the client is done.
    shutdown(SOCKET(s), SD_SEND);
    char buf[4096];
    while (recv(SOCKET(s), buf, sizeof buf, 0) > 0) {
    }
    closesocket(SOCKET(s));
}

void close_listener(std::intptr_t s) {
    closesocket(SOCKET(s));
    WSACleanup();
}

}  // namespace tarv_test::http_socket
