// The system scope's answer from the index on Linux: the index process
// through its socket, else the snapshot caught up in this process.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "helper/index_serve.h"
#include "helper/index_source.h"
#include "index/channel.h"
#include "index/index.h"
#include "text/matcher.h"
#include "text/query_bytes.h"

namespace tarv_helper {
namespace {

// The index process answers in tens of milliseconds; one that has not
// begun its answer by then is taken for none.
constexpr int kFirstByteMs = 2000;

// Saves the generation made by make at path in a process of its own that
// outlives this one: the answer is out, and the search's caller waits for
// this process's end, not for a catch-up and a save that take hundreds of
// milliseconds for a whole system. One save at a time (a lock beside the
// snapshot); another one under way means this one is left out.
void save_in_background(const std::function<tarv_index::GenerationPtr()>& make, const std::string& path) {
    const pid_t child = fork();
    if (child < 0) return;  // it will be caught up again next time
    if (child == 0) {
        setsid();
        if (fork() != 0) _exit(0);
        const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null_fd >= 0)
            for (int fd = 0; fd <= 2; ++fd) dup2(null_fd, fd);
        const int lock = open((path + ".save-lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock >= 0 && flock(lock, LOCK_EX | LOCK_NB) == 0) make()->save(path);
        _exit(0);
    }
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// The parent of a path as path_of spells it ("/" for "/tmp").
std::string_view parent_of(std::string_view p) {
    const size_t cut = p.rfind('/');
    if (cut == std::string_view::npos) return {};
    return cut == 0 ? p.substr(0, 1) : p.substr(0, cut);
}

// The answer of the snapshot brought up to date without copying it: the
// folders found changed (reread) are read again on their own
// (Generation::read_again); the snapshot's answer, with room for the
// entries they replace, loses those and everything under folders that are
// gone; the two are merged in the order of the walk and cut at
// max_results. Nothing when the snapshot's counts cannot be told apart this
// way (an unread folder where the change is, nested roots, a gone folder
// whose parent did not change): then a catch-up does it.
std::optional<tarv_index::Answer> answer_in_parts(const tarv_index::Generation& saved, const std::vector<char>& reread,
                                                  const tarv_index::Scope& scope, const std::string& query,
                                                  uint64_t max_results, unsigned threads) {
    if (scope.roots.size() != 1 || saved.unreadable_now_readable()) return std::nullopt;
    std::vector<uint32_t> changed;  // still folders: read again
    std::unordered_set<std::string> changed_paths, gone_paths;
    std::vector<char> gone(reread.size(), 0);
    uint64_t replaced = 0;  // the snapshot's files that may be left out
    for (uint32_t f = 0; f < reread.size(); ++f) {
        if (!reread[f]) continue;
        std::string path = saved.path_of(saved.folder_entry(f));
        struct stat st;
        const bool root = saved.parent_folder(f) == tarv_index::kNoFolder;
        const bool folder = (root ? stat(path.c_str(), &st) : lstat(path.c_str(), &st)) == 0 && S_ISDIR(st.st_mode);
        const tarv_index::Generation::Tally t = saved.tally(f, !folder);
        if (t.folders_not_read > 0) return std::nullopt;  // was it counted unreadable?
        replaced += t.files;
        if (folder) {
            changed.push_back(f);
            changed_paths.insert(std::move(path));
        } else {
            if (root) return std::nullopt;
            gone[f] = 1;
            gone_paths.insert(std::move(path));
        }
    }
    // A gone folder's entry leaves with its parent's reading.
    for (uint32_t f = 0; f < reread.size(); ++f)
        if (gone[f]) {
            const uint32_t p = saved.parent_folder(f);
            if (!reread[p]) return std::nullopt;
        }
    const tarv_index::GenerationPtr fresh = tarv_index::Generation::read_again(saved, changed, scope);
    const uint64_t room = max_results > UINT64_MAX - replaced ? UINT64_MAX : max_results + replaced;
    const tarv_index::Answer old = saved.query(query, room, threads);
    const tarv_index::Answer now = fresh->query(query, max_results, threads);
    auto left_out = [&](std::string_view p) {
        if (changed_paths.count(std::string(parent_of(p)))) return true;
        for (std::string_view up = parent_of(p); !up.empty() && up.size() < p.size(); p = up, up = parent_of(up))
            if (gone_paths.count(std::string(up))) return true;
        return false;
    };
    std::vector<const std::string*> kept;
    for (const std::string& p : old.paths)
        if (!left_out(p)) kept.push_back(&p);
    // Both in the walk's order: by how the name matches, then by the path.
    tarv_text::Matcher m(query);
    auto key = [&m](const std::string& p) {
        const size_t cut = p.rfind('/');
        const char* name = p.data() + (cut == std::string::npos ? 0 : cut + 1);
        return std::make_pair(int(m.rank(name, size_t(p.data() + p.size() - name))), std::string_view(p));
    };
    tarv_index::Answer a;
    a.unreadable = saved.unreadable() + fresh->unreadable();
    a.limited = old.limited || now.limited || kept.size() + now.paths.size() > max_results;
    size_t i = 0, j = 0;
    while (a.paths.size() < max_results && (i < kept.size() || j < now.paths.size())) {
        const bool take_old = j == now.paths.size() || (i < kept.size() && key(*kept[i]) < key(now.paths[j]));
        a.paths.push_back(take_old ? *kept[i++] : now.paths[j++]);
    }
    return a;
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
    // Else the folders it found changed are read again on their own, and
    // the catch-up that a save needs is left to the saving process.
    auto caught_up = [saved, scope, reread] {
        tarv_index::BuildOptions options;
        options.reread = &reread;
        return tarv_index::Generation::catch_up(*saved, scope, options);
    };
    tarv_index::GenerationPtr now;  // when caught up in this process
    if (to_read) {
        if (std::optional<tarv_index::Answer> parts =
                answer_in_parts(*saved, reread, scope, query, max_results, threads)) {
            found = std::move(*parts);
        } else {
            now = caught_up();
            found = now->query(query, max_results, threads);
        }
    }
    for (const std::string& p : found.paths) out.path_line(p.data(), p.size());
    IndexAnswer a;
    a.source = Source::kSnapshot;
    a.limited = found.limited;
    a.unreadable = found.unreadable;
    if (now && now->folders_read() > 0)
        a.after_output = [now, path] { save_in_background([now] { return now; }, path); };
    else if (to_read && !now)
        a.after_output = [caught_up, path] { save_in_background(caught_up, path); };
    return a;
}

}  // namespace tarv_helper
