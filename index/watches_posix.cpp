// Counting the user's inotify marks from /proc: each instance is a
// descriptor that links to "anon_inode:inotify", and its fdinfo has one
// "inotify wd:" line per mark.
#include "index/watches_posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace tarv_index {
namespace {

// False for an empty name, so "." and ".." as well as names like "self" are passed over, and only
// process or descriptor numbers go on.
bool all_digits(const char* s) {
    if (!*s) return false;
    for (; *s; ++s)
        if (*s < '0' || *s > '9') return false;
    return true;
}

// The text of a small file, "" when it cannot be read.
std::string read_small(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        text.append(buf, size_t(n));
    }
    close(fd);
    return text;
}

uint64_t marks_in_fdinfo(const std::string& text) {
    uint64_t n = 0;
    for (size_t at = 0; at < text.size();) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        // Searching backwards from position 0 can match only at the line's start, so this is a
        // prefix test without a scan of the rest.
        if (std::string_view(text).substr(at, end - at).rfind("inotify wd:", 0) == 0) ++n;
        // After a last line with no newline, this is one past the size, which ends the loop.
        at = end + 1;
    }
    return n;
}

}  // namespace

// Processes and descriptors may vanish during the walk; whatever fails to open or be read adds
// nothing, so the total covers what could be seen.
uint64_t watches_held(const std::string& proc, uid_t uid) {
    uint64_t total = 0;
    DIR* pids = opendir(proc.c_str());
    if (!pids) return 0;
    while (dirent* p = readdir(pids)) {
        if (!all_digits(p->d_name)) continue;
        const std::string pid_dir = proc + "/" + p->d_name;
        struct stat st;
        if (stat(pid_dir.c_str(), &st) != 0 || st.st_uid != uid) continue;
        DIR* fds = opendir((pid_dir + "/fd").c_str());
        if (!fds) continue;
        while (dirent* f = readdir(fds)) {
            if (!all_digits(f->d_name)) continue;
            char target[64];
            const ssize_t n = readlink((pid_dir + "/fd/" + f->d_name).c_str(), target, sizeof target - 1);
            if (n <= 0) continue;
            // readlink writes no terminator, hence the byte kept free above. A target cut at 63
            // bytes cannot equal the 18-character name.
            target[n] = '\0';
            if (strcmp(target, "anon_inode:inotify") != 0) continue;
            total += marks_in_fdinfo(read_small(pid_dir + "/fdinfo/" + f->d_name));
        }
        closedir(fds);
    }
    closedir(pids);
    return total;
}

WatchBudget watch_budget(uint64_t limit) {
    WatchBudget b;
    if (limit == 0) {
        // Set by tests that need a small budget.
        if (const char* v = getenv("TARVVOVAD_WATCH_LIMIT"); v && *v) limit = strtoull(v, nullptr, 10);
    }
    // Also reached when the variable holds no number. An unreadable file gives "", which parses as
    // 0 and leaves a budget of 0.
    if (limit == 0) limit = strtoull(read_small("/proc/sys/fs/inotify/max_user_watches").c_str(), nullptr, 10);
    b.limit = limit;
    b.elsewhere = watches_held("/proc", geteuid());
    // Compared first because the unsigned difference would wrap. With a limit of 1000 and 400 held
    // elsewhere, the budget is 300.
    b.budget = b.limit > b.elsewhere ? (b.limit - b.elsewhere) / 2 : 0;
    return b;
}

}  // namespace tarv_index
