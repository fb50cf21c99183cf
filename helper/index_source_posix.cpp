// The system scope's answer from the index on Linux: the index process
// through its socket, else the snapshot caught up in this process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "helper/index_serve.h"
#include "helper/index_source.h"
#include "index/channel.h"
#include "index/index.h"
#include "text/query_bytes.h"

namespace tarv_helper {
namespace {

// The index process answers in tens of milliseconds; one that has not
// begun its answer by then is taken for none.
constexpr int kFirstByteMs = 2000;

// Saves g at path in a process of its own that outlives this one: the
// answer is out, and the search's caller waits for this process's end, not
// for a save that takes hundreds of milliseconds for a whole system. One
// save at a time (a lock beside the snapshot); another one under way means
// this one is left out.
void save_in_background(const tarv_index::GenerationPtr& g, const std::string& path) {
    const pid_t child = fork();
    if (child < 0) return;  // it will be caught up again next time
    if (child == 0) {
        setsid();
        if (fork() != 0) _exit(0);
        const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null_fd >= 0)
            for (int fd = 0; fd <= 2; ++fd) dup2(null_fd, fd);
        const int lock = open((path + ".save-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0) g->save(path);
        _exit(0);
    }
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

IndexAnswer answer_from_index(const tarv_scope::ScopePlan& plan, const std::string& query, uint64_t max_results,
                              uint64_t budget_ms, Output& out, std::atomic<Source>& source) {
    // No time at all: the walk says at once that the budget cut it short.
    if (tarv_index::index_turned_off() || budget_ms == 0) return {};
    const int64_t deadline = now_ms() + int64_t(budget_ms < 3600000 ? budget_ms : 3600000);
    source = Source::kIndex;
    if (const std::string channel = tarv_index::channel_path(); !channel.empty()) {
        const std::optional<tarv_index::SearchReply> reply =
            tarv_index::ask_search(channel, query, max_results, int(deadline - now_ms()), kFirstByteMs);
        if (reply && !reply->ready) return {};  // it is still loading or building: walk
        if (reply) return pass_on(reply->text, out);
    }
    // No index process answered: the snapshot, when there is a sound one
    // and time left to catch it up (the watchdog still ends a catch-up that
    // runs past the budget).
    if (now_ms() >= deadline) return {};
    source = Source::kSnapshot;
    const std::string path = tarv_index::snapshot_path();
    if (path.empty()) return {};
    tarv_index::Scope scope;
    scope.roots = plan.roots;
    scope.skip_dirs = plan.skip_dirs;
    scope.skip_excluded_by_statfs = plan.skip_excluded_by_statfs;
    const tarv_index::GenerationPtr saved = tarv_index::Generation::load(path, scope);
    if (!saved) return {};
    // Mostly nothing or little changed since the snapshot was saved, which
    // a look at every folder's time tells faster than a catch-up finds out.
    // The look takes every processor (it waits on the kernel's lookups of
    // names, and more threads finish sooner); the query runs beside it, its
    // answer kept when nothing changed. Else only the folders it found
    // changed are read again.
    const unsigned threads = index_check_threads();
    const unsigned sweep_threads = std::max(1u, std::thread::hardware_concurrency());
    std::vector<char> reread;
    bool to_read = true;
    std::thread sweep;
    try {
        sweep = std::thread([&] { to_read = saved->folders_to_read(sweep_threads, reread); });
    } catch (const std::system_error&) {
        to_read = saved->folders_to_read(sweep_threads, reread);  // one after the other, then
    }
    tarv_index::Answer found;
    if (sweep.joinable() || !to_read) found = saved->query(query, max_results, threads);
    if (sweep.joinable()) sweep.join();
    tarv_index::GenerationPtr now = saved;
    if (to_read) {
        tarv_index::BuildOptions options;
        options.reread = &reread;
        now = tarv_index::Generation::catch_up(*saved, scope, options);
        found = now->query(query, max_results, threads);
    }
    for (const std::string& p : found.paths) out.path_line(p.data(), p.size());
    IndexAnswer a;
    a.source = Source::kSnapshot;
    a.limited = found.limited;
    a.unreadable = found.unreadable;
    if (now != saved && now->folders_read() > 0) a.after_output = [now, path] { save_in_background(now, path); };
    return a;
}

}  // namespace tarv_helper
