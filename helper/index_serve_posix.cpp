// The index process on Linux. The accept loop runs at normal priority on
// the main thread, with the signals that end it read from a signalfd; each
// connection gets a thread of its own for its one request, so that a slow
// client never holds up another. The live index's own threads run at idle
// priority.
#include <malloc.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "helper/index_serve.h"
#include "helper/output.h"
#include "index/channel.h"
#include "index/live.h"
#include "scope/scope.h"
#include "text/query_bytes.h"

namespace tarv_helper {
namespace {

// A request must arrive within this time of the connection.
constexpr int kRequestMs = 2000;
// Connections answered at once; more are closed unanswered (their clients
// fall back as if no index ran).
constexpr unsigned kMaxConnections = 32;
constexpr unsigned kDefaultCheckThreads = 8;
// How long the server waits without a connection before it hands the
// memory its index's builds and saves have let go back to the system.
constexpr int kIdleTrimMs = 5000;
constexpr int kOwnMappingBytes = 1 << 20;
constexpr int kKeptFreeTopBytes = 1 << 20;

// The connections being answered, waited for before the process ends.
class Connections {
public:
    bool begin() {
        std::lock_guard<std::mutex> hold(mu_);
        if (running_ >= kMaxConnections) return false;
        ++running_;
        return true;
    }
    void end() {
        std::lock_guard<std::mutex> hold(mu_);
        if (--running_ == 0) idle_.notify_all();
    }
    void wait_idle() {
        std::unique_lock<std::mutex> hold(mu_);
        idle_.wait(hold, [this] { return running_ == 0; });
    }

private:
    std::mutex mu_;
    std::condition_variable idle_;
    unsigned running_ = 0;
};

void answer_search(int fd, const tarv_index::LiveIndex& live, const tarv_index::Request& r) {
    const tarv_index::GenerationPtr g = live.current();
    if (!g) {
        tarv_index::ChannelServer::answer(fd, tarv_index::not_ready_line());
        return;
    }
    const tarv_index::Answer a = live.query(g, r.query, r.max_results, index_check_threads());
    Output out(fd);
    for (const std::string& p : a.paths) out.path_line(p.data(), p.size());
    const Closing closing(a.unreadable, a.limited);
    out.finish(closing.buf, closing.len);
}

void answer(int fd, const tarv_index::LiveIndex& live) {
    std::string error;
    const std::optional<tarv_index::Request> r = tarv_index::ChannelServer::read_request(fd, kRequestMs, &error);
    if (!r) {
        if (!error.empty()) tarv_index::ChannelServer::answer(fd, "error " + error + "\n");
    } else if (r->kind == tarv_index::Request::kStatus) {
        tarv_index::ChannelServer::answer(fd, tarv_index::status_line(live.status()) + "\n");
    } else {
        answer_search(fd, live, *r);
    }
    close(fd);
}

}  // namespace

unsigned index_check_threads() {
    uint64_t n = 0;
    if (const char* t = getenv("TARVVOVAD_INDEX_CHECK_THREADS"); t && tarv_text::parse_count(t, n) && n >= 1)
        return unsigned(n < 64 ? n : 64);
    return kDefaultCheckThreads;
}

int run_index_serve() {
    if (tarv_index::index_turned_off()) return 0;
    // Fixed thresholds for the allocator. Left to itself, it raises both
    // after every large block freed (up to 32 and 64 MB), and then keeps
    // the free tops of the build threads' arenas: malloc_trim does not
    // touch those. An index of 1.6 M entries that used 64 MB held 141.
    // The index's large arrays get mappings of their own, returned when
    // freed, and an arena's free top goes back above 1 MB.
    mallopt(M_MMAP_THRESHOLD, kOwnMappingBytes);
    mallopt(M_TRIM_THRESHOLD, kKeptFreeTopBytes);
    // The signals that end the server, read in the loop below; blocked
    // before any thread starts, so that every thread inherits the mask.
    // The program that started it ending counts as SIGTERM.
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    sigaddset(&ending, SIGHUP);
    sigprocmask(SIG_BLOCK, &ending, nullptr);
    const pid_t parent = getppid();
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (getppid() != parent) return 0;  // it ended before we asked
    // A client that goes away mid-answer must not end the server.
    signal(SIGPIPE, SIG_IGN);
    const int signals = signalfd(-1, &ending, SFD_CLOEXEC);
    if (signals < 0) {
        perror("tarvvovad-helper: index-serve: signalfd");
        return 1;
    }

    std::string why;
    const std::string path = tarv_index::channel_path(&why);
    if (path.empty()) {
        fprintf(stderr, "tarvvovad-helper: index-serve: no channel: %s\n", why.c_str());
        return 1;
    }
    tarv_index::ChannelServer server;
    switch (server.listen(path, &why)) {
        case tarv_index::ChannelServer::Listen::kListening:
            break;
        case tarv_index::ChannelServer::Listen::kBusy:
            return 0;
        case tarv_index::ChannelServer::Listen::kFailed:
            fprintf(stderr, "tarvvovad-helper: index-serve: %s\n", why.c_str());
            return 1;
    }

    tarv_index::LiveOptions options;
    options.scope = tarv_index::system_scope();
    options.snapshot = tarv_index::snapshot_path();
    options.desktops = tarv_scope::desktop_folders(tarv_scope::process_search_environment());
    tarv_index::LiveIndex live(std::move(options));
    live.start();

    Connections connections;
    for (;;) {
        pollfd fds[2] = {{server.fd(), POLLIN, 0}, {signals, POLLIN, 0}};
        const int ready = poll(fds, 2, kIdleTrimMs);
        if (ready < 0) continue;  // EINTR
        // A build or a catch-up frees as much again as the generation it
        // makes, in every thread's arena; the allocator keeps it unless
        // asked.
        if (ready == 0) malloc_trim(0);
        if (fds[1].revents) break;
        if (!fds[0].revents) continue;
        for (int fd; (fd = server.accept_own()) >= 0;) {
            if (!connections.begin()) {
                close(fd);
                continue;
            }
            try {
                std::thread([fd, &live, &connections] {
                    answer(fd, live);
                    connections.end();
                }).detach();
            } catch (const std::system_error&) {
                close(fd);
                connections.end();
            }
        }
    }
    // New clients find no server at once (and use the snapshot); those
    // being answered get their answers; then the snapshot is saved.
    server.close();
    connections.wait_idle();
    live.stop();
    close(signals);
    return 0;
}

}  // namespace tarv_helper
