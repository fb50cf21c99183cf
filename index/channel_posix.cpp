// The index process's channel on Linux: a Unix stream socket in
// $XDG_RUNTIME_DIR/tarvvovad, both ends checking the other's user with
// SO_PEERCRED, every wait bounded by poll().
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "index/channel.h"
#include "index/channel_exchange.h"
#include "text/query_bytes.h"

namespace tarv_index {
namespace {

// A reply larger than this is not one of ours.
constexpr size_t kMaxReplyBytes = size_t(1) << 30;
// A server that has begun its answer keeps writing; a pause this long
// means it is stuck.
constexpr int kStallMs = 1000;
// How long a server's write may wait on a client that does not read.
constexpr int kSendLimitMs = 5000;

int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool set_why(std::string* why, const std::string& text) {
    if (why) *why = text;
    return false;
}

bool socket_address(const std::string& path, sockaddr_un& a) {
    a = sockaddr_un{};
    a.sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof a.sun_path) return false;
    memcpy(a.sun_path, path.c_str(), path.size() + 1);
    return true;
}

bool peer_is_own_user(int fd) {
    ucred c{};
    socklen_t n = sizeof c;
    return getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &c, &n) == 0 && n == sizeof c && c.uid == geteuid();
}

// Waits until fd is ready for events or deadline (now_ms()) passes.
bool wait_until(int fd, short events, int64_t deadline) {
    for (;;) {
        const int64_t left = deadline - now_ms();
        if (left <= 0) return false;
        pollfd p{fd, events, 0};
        const int r = poll(&p, 1, int(left));
        if (r > 0) return true;
        if (r < 0 && errno != EINTR) return false;
    }
}

bool send_all(int fd, std::string_view text, int64_t deadline) {
    while (!text.empty()) {
        const ssize_t w = send(fd, text.data(), text.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (w > 0) {
            text.remove_prefix(size_t(w));
        } else if (w < 0 && errno == EINTR) {
            continue;
        } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (!wait_until(fd, POLLOUT, deadline)) return false;
        } else {
            return false;
        }
    }
    return true;
}

// Connects to a server of this user's own at path: -1 when none answers.
// The path must be a socket, not a link to one.
int connect_own(const std::string& path, int64_t deadline) {
    struct stat st;
    sockaddr_un a;
    if (!socket_address(path, a) || lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return -1;
    // A full backlog (a server that stopped accepting) fails at once with
    // EAGAIN rather than waiting.
    int r;
    do r = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    while (r != 0 && errno == EINTR);
    if (r != 0 && errno == EINPROGRESS && wait_until(fd, POLLOUT, deadline)) {
        int err = 0;
        socklen_t n = sizeof err;
        r = getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &n) == 0 && err == 0 ? 0 : -1;
    }
    if (r != 0 || !peer_is_own_user(fd)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Reads until the server closes: false when it stalls, passes the deadline
// or says too much. The first byte may take up to first_deadline.
bool read_reply(int fd, int64_t first_deadline, int64_t deadline, std::string& out) {
    char buf[65536];
    int64_t wait_to = first_deadline < deadline ? first_deadline : deadline;
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            if (out.size() + size_t(n) > kMaxReplyBytes) return false;
            out.append(buf, size_t(n));
            const int64_t stall = now_ms() + kStallMs;
            wait_to = stall < deadline ? stall : deadline;
        } else if (n == 0) {
            return true;
        } else if (errno == EINTR) {
            continue;
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (!wait_until(fd, POLLIN, wait_to)) return false;
        } else {
            return false;
        }
    }
}

}  // namespace

// The exchange of one request: the server's whole reply, or nothing.
std::optional<std::string> exchange(const std::string& path, const Request& request, int timeout_ms,
                                    int first_byte_ms) {
    if (timeout_ms <= 0) return std::nullopt;
    const int64_t start = now_ms();
    const int64_t deadline = start + timeout_ms;
    const int fd = connect_own(path, deadline);
    if (fd < 0) return std::nullopt;
    std::string reply;
    const bool ok = send_all(fd, request_line(request), deadline) && (shutdown(fd, SHUT_WR), true) &&
                    read_reply(fd, now_ms() + first_byte_ms, deadline, reply);
    close(fd);
    if (!ok) return std::nullopt;
    return reply;
}

std::string channel_path(std::string* why) {
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (!runtime || runtime[0] != '/') return set_why(why, "no XDG_RUNTIME_DIR"), "";
    const std::string dir = std::string(runtime) + "/tarvvovad";
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return set_why(why, dir + ": " + strerror(errno)), "";
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return set_why(why, dir + " is not a folder"), "";
    if (st.st_uid != geteuid()) return set_why(why, dir + " is another user's"), "";
    if ((st.st_mode & 077) != 0) return set_why(why, dir + " is open to others"), "";
    std::string path = dir + "/index.sock";
    sockaddr_un a;
    if (!socket_address(path, a)) return set_why(why, "XDG_RUNTIME_DIR is too long for a socket's path"), "";
    return path;
}

std::string snapshot_status_line(const std::string& path, const Scope& scope) {
    if (path.empty()) return "none";
    const GenerationPtr g = Generation::load(path, scope);
    struct stat st;
    if (!g || stat(path.c_str(), &st) != 0) return "none";
    LiveStatus s;
    s.state = LiveState::kReady;
    s.files = g->files();
    s.folders = g->folders();
    s.updated_unix = int64_t(st.st_mtime);
    return status_line(s);
}

ChannelServer::~ChannelServer() { close(); }

ChannelServer::Listen ChannelServer::listen(const std::string& path, std::string* why) {
    close();
    sockaddr_un a;
    if (!socket_address(path, a)) return set_why(why, "no socket path"), Listen::kFailed;
    // Two servers started at once: the lock decides which one listens.
    const std::string lock = path + ".lock";
    lock_fd_ = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd_ < 0) return set_why(why, lock + ": " + strerror(errno)), Listen::kFailed;
    if (flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        set_why(why, busy ? "another server runs" : lock + ": " + strerror(errno));
        close();
        return busy ? Listen::kBusy : Listen::kFailed;
    }
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            set_why(why, path + " is not a socket");
            close();
            return Listen::kFailed;
        }
        // A server that holds no lock (its lock file was removed) but still
        // answers keeps its socket.
        const int other = connect_own(path, now_ms() + 200);
        if (other >= 0) {
            ::close(other);
            set_why(why, "another server runs");
            close();
            return Listen::kBusy;
        }
        unlink(path.c_str());  // left by a server that is gone
    }
    listen_fd_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    bool ok = listen_fd_ >= 0 && bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    // Its folder is private already; the socket is too.
    ok = ok && chmod(path.c_str(), 0600) == 0 && ::listen(listen_fd_, 64) == 0 && lstat(path.c_str(), &st) == 0;
    if (!ok) {
        set_why(why, path + ": " + strerror(errno));
        if (listen_fd_ >= 0) {
            ::close(listen_fd_);
            listen_fd_ = -1;
        }
        close();
        return Listen::kFailed;
    }
    path_ = path;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    return Listen::kListening;
}

int ChannelServer::accept_own() {
    for (;;) {
        const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return -1;
        }
        if (!peer_is_own_user(fd)) {
            ::close(fd);
            continue;
        }
        const timeval limit{kSendLimitMs / 1000, (kSendLimitMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        return fd;
    }
}

void ChannelServer::close() {
    if (listen_fd_ >= 0) {
        // Only the socket this server made: a newer server may own the path.
        struct stat st;
        if (lstat(path_.c_str(), &st) == 0 && st.st_dev == dev_ && st.st_ino == ino_) unlink(path_.c_str());
        ::close(listen_fd_);
        listen_fd_ = -1;
    }
    if (lock_fd_ >= 0) {
        ::close(lock_fd_);
        lock_fd_ = -1;
    }
    path_.clear();
}

std::optional<Request> ChannelServer::read_request(int fd, int timeout_ms, std::string* error) {
    if (error) error->clear();
    const int64_t deadline = now_ms() + timeout_ms;
    std::string line;
    char buf[4096];
    for (;;) {
        const size_t eol = line.find('\n');
        if (eol != std::string::npos && eol <= kMaxRequestBytes) {
            line.resize(eol);
            std::optional<Request> r = parse_request(line);
            if (!r && error) *error = "not a request";
            return r;
        }
        if (line.size() > kMaxRequestBytes) {
            if (error) *error = "request too long";
            return std::nullopt;
        }
        if (!wait_until(fd, POLLIN, deadline)) return std::nullopt;
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n == 0) {
            if (error) *error = "no line break";
            return std::nullopt;
        }
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            return std::nullopt;
        }
        line.append(buf, size_t(n));
    }
}

bool ChannelServer::answer(int fd, std::string_view text) { return send_all(fd, text, now_ms() + kSendLimitMs); }

}  // namespace tarv_index
