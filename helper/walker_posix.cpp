#include "helper/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sched.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "helper/walk_common.h"
#include "scope/mounts_posix.h"
#include "text/matcher.h"

namespace tarv_helper {
namespace {

constexpr int kChildFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kRootFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr size_t kDentsBytes = 64 * 1024;

struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

// An open folder whose subfolders wait in the pool: they are opened
// relative to it, and the last of them to be opened closes it.
struct Held {
    int fd;  // -1 when the handle was not kept (the children open by full path)
    std::atomic<uint32_t> waiting;
    std::atomic<int>& open_count;  // handles the walk holds, for the budget
};

// One waiting subfolder's share of its parent's handle.
class HeldRef {
public:
    HeldRef() = default;
    explicit HeldRef(Held* h) : h_(h) {}
    HeldRef(HeldRef&& o) noexcept : h_(std::exchange(o.h_, nullptr)) {}
    HeldRef& operator=(HeldRef&& o) noexcept {
        if (this != &o) {
            release();
            h_ = std::exchange(o.h_, nullptr);
        }
        return *this;
    }
    ~HeldRef() { release(); }
    int fd() const { return h_ ? h_->fd : -1; }
    bool root() const { return h_ == nullptr; }
    void release() {
        Held* h = std::exchange(h_, nullptr);
        if (!h || h->waiting.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
        if (h->fd >= 0) {
            close(h->fd);
            h->open_count.fetch_sub(1, std::memory_order_relaxed);
        }
        delete h;
    }

private:
    Held* h_ = nullptr;
};

// A folder waiting in the pool: its full path, where its last component
// begins, and its parent's handle (none for a root).
struct Folder {
    std::string path;
    size_t name_off = 0;
    HeldRef parent;
};

// The coarse clock is read from memory in a few nanoseconds, which matters
// when it is read before every entry; its tick of a few milliseconds is far
// below any budget the search uses.
class Deadline {
public:
    explicit Deadline(uint64_t ms) {
        clock_gettime(CLOCK_MONOTONIC_COARSE, &at_);
        constexpr uint64_t kMaxMs = uint64_t(1) << 40;  // about 35 years
        if (ms > kMaxMs) ms = kMaxMs;
        at_.tv_sec += time_t(ms / 1000);
        at_.tv_nsec += long(ms % 1000) * 1000000L;
        if (at_.tv_nsec >= 1000000000L) {
            at_.tv_sec += 1;
            at_.tv_nsec -= 1000000000L;
        }
    }
    bool passed() const {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        return now.tv_sec > at_.tv_sec || (now.tv_sec == at_.tv_sec && now.tv_nsec >= at_.tv_nsec);
    }

private:
    timespec at_;
};

int held_fd_budget(int requested) {
    if (requested > 0) return requested;
    rlimit rl;
    long limit = 1024;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY)
        limit = long(rl.rlim_cur);
    else if (rl.rlim_cur == RLIM_INFINITY)
        limit = 65536;
    long budget = limit / 2;
    if (budget > 4096) budget = 4096;
    if (budget < 1) budget = 1;
    return int(budget);
}

// Whether a folder that failed to open with err is one the walk could not
// read, rather than one that vanished or was swapped for something else
// (a file, a link) since its parent was read.
bool unreadable_error(int err) { return err != ENOENT && err != ENOTDIR && err != ELOOP; }

}  // namespace

namespace {

unsigned usable_processors() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return unsigned(CPU_COUNT(&set));
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
}

// A walk of this platform: opens folders relative to their parents' handles
// while the budget of handles lasts.
class Walk {
public:
    Walk(const WalkOptions& opt, Output& out, WalkProgress* progress)
        : opt_(opt), fd_budget_(held_fd_budget(opt.max_held_fds)), common_(opt, out, progress, usable_processors()) {
        for (const std::string& root : opt.roots) common_.seed(Folder{root, 0, HeldRef()});
    }

    WalkResult run(const Matcher& matcher) {
        return common_.run(matcher, [this] {
            return [this, dents = std::unique_ptr<char[]>(new char[kDentsBytes + 8])](Folder& folder, Matcher& m,
                                                                                      std::vector<Folder>& found) {
                read_folder(folder, m, dents.get(), found);
            };
        });
    }

private:
    bool is_skipped(const std::string& path) const {
        for (const std::string& s : opt_.skip_dirs)
            if (s == path) return true;
        return false;
    }

    // Reads one folder: reports its matching files and leaves its subfolders
    // in found, in the order they were met.
    void read_folder(Folder& folder, Matcher& matcher, char* buf, std::vector<Folder>& found) {
        std::string& cur = folder.path;
        int fd;
        if (folder.parent.root()) {
            fd = open(cur.c_str(), kRootFlags);
        } else {
            const int parent_fd = folder.parent.fd();
            fd = parent_fd >= 0 ? openat(parent_fd, cur.c_str() + folder.name_off, kChildFlags)
                                : open(cur.c_str(), kChildFlags);
        }
        const int open_error = errno;
        folder.parent.release();
        if (fd < 0) {
            if (unreadable_error(open_error)) common_.count_unreadable();
            return;
        }
        if (opt_.skip_excluded_by_statfs && tarv_scope::folder_is_on_excluded_fs(fd)) {
            close(fd);
            return;
        }

        const size_t base_len = cur.size();
        const bool add_slash = base_len == 0 || cur[base_len - 1] != '/';
        bool stop = false;
        while (!stop) {
            long n = getdents64(fd, buf, kDentsBytes);
            if (n < 0 && errno != ENOENT) common_.count_unreadable();  // ENOENT: the folder was removed meanwhile
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                const Dirent64* d = reinterpret_cast<const Dirent64*>(buf + off);
                off += d->d_reclen;
                const char* name = d->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                if (common_.over_limit()) {
                    stop = true;
                    break;
                }
                unsigned type = d->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat st;
                    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    type = IFTODT(st.st_mode);
                }
                const size_t name_len = strlen(name);
                if (type == DT_DIR) {
                    Folder sub;
                    sub.path.reserve(base_len + 1 + name_len);
                    sub.path.append(cur, 0, base_len);
                    if (add_slash) sub.path.push_back('/');
                    sub.name_off = sub.path.size();
                    sub.path.append(name, name_len);
                    if (!opt_.skip_dirs.empty() && is_skipped(sub.path)) continue;
                    found.push_back(std::move(sub));
                    continue;
                }
                // Pipes, sockets and device nodes are no documents (and an
                // application that opens a pipe can hang on it).
                if (type != DT_REG && type != DT_LNK) continue;
                if (!matcher.matches(name, name_len)) continue;
                if (type == DT_LNK) {
                    // Only a matching link costs a look at its target.
                    struct stat st;
                    if (fstatat(fd, name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
                }
                if (add_slash) cur.push_back('/');
                cur.append(name, name_len);
                common_.report(cur, matcher.rank(name, name_len), [&cur] { return std::string_view(cur); });
                cur.resize(base_len);
            }
        }
        if (stop) found.clear();
        if (found.empty()) {
            close(fd);
            return;
        }
        // The subfolders open relative to this handle while the walk may
        // hold more; past the budget they open by their full path.
        Held* held = new Held{fd, {uint32_t(found.size())}, open_handles_};
        if (open_handles_.fetch_add(1, std::memory_order_relaxed) >= fd_budget_) {
            open_handles_.fetch_sub(1, std::memory_order_relaxed);
            close(fd);
            held->fd = -1;
        }
        for (Folder& f : found) f.parent = HeldRef(held);
    }

    const WalkOptions& opt_;
    const int fd_budget_;
    std::atomic<int> open_handles_{0};
    // Last: destroyed first, so that folders still waiting in its pool close
    // their parents' handles while the counter they update exists.
    WalkCommon<Folder, Deadline> common_;
};

}  // namespace

WalkResult walk(const WalkOptions& opt, Matcher& matcher, Output& out, WalkProgress* progress) {
    Walk w(opt, out, progress);
    return w.run(matcher);
}

}  // namespace tarv_helper
