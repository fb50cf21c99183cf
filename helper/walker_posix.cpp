#include "helper/walker.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>

#include "helper/mounts_posix.h"
#include "helper/output.h"
#include "helper/path_set.h"
#include "helper/roots_posix.h"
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

// A folder waiting on the stack. Its full path lives in the arena at
// [path_off, path_off + path_len) followed by a NUL; the last component
// starts at name_off within it.
struct Pending {
    size_t path_off;
    size_t path_len;
    size_t name_off;
    long holder;  // index into holders, or -1 for a root
};

// The open handle of a folder whose subfolders are still on the stack; it is
// closed when the last of them has been opened. Holders end in stack order.
struct Holder {
    int fd;  // -1 when the handle was not kept (the children open by full path)
    size_t pending;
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

WalkResult walk(const WalkOptions& opt, Matcher& matcher, Output& out, WalkProgress* progress) {
    Deadline deadline(opt.timeout_ms);
    const uint64_t cap = opt.max_results;
    const int fd_budget = held_fd_budget(opt.max_held_fds);

    WalkResult result;
    std::string arena;
    std::vector<Pending> stack;
    std::vector<Holder> holders;
    int held = 0;
    std::string cur;
    PathSet reported;
    std::unique_ptr<char[]> dents(new char[kDentsBytes + 8]);
    char* buf = dents.get();

    auto push = [&](const char* dir, size_t dir_len, const char* name, size_t name_len, long holder) {
        Pending p;
        p.path_off = arena.size();
        arena.append(dir, dir_len);
        if (dir_len > 0 && dir[dir_len - 1] != '/') arena.push_back('/');
        p.name_off = arena.size() - p.path_off;
        arena.append(name, name_len);
        p.path_len = arena.size() - p.path_off;
        arena.push_back('\0');
        p.holder = holder;
        stack.push_back(p);
    };
    auto count_unreadable = [&] {
        ++result.unreadable;
        if (progress) progress->unreadable.store(result.unreadable, std::memory_order_relaxed);
    };
    auto is_skipped = [&](const Pending& p) {
        for (const std::string& s : opt.skip_dirs) {
            if (s.size() == p.path_len && memcmp(s.data(), arena.data() + p.path_off, p.path_len) == 0) return true;
        }
        return false;
    };

    for (const std::string& root : opt.roots) {
        Pending p;
        p.path_off = arena.size();
        p.path_len = root.size();
        p.name_off = 0;
        p.holder = -1;
        arena.append(root);
        arena.push_back('\0');
        stack.push_back(p);
    }

    bool stop = false;
    while (!stack.empty() && !stop) {
        if (deadline.passed() || result.reported >= cap) {
            result.limited = true;
            break;
        }
        Pending p = stack.back();
        stack.pop_back();
        cur.assign(arena.data() + p.path_off, p.path_len);
        arena.resize(p.path_off);

        int fd;
        int open_error = 0;
        if (p.holder < 0) {
            fd = open(cur.c_str(), kRootFlags);
            open_error = errno;
        } else {
            Holder& h = holders[size_t(p.holder)];
            fd = h.fd >= 0 ? openat(h.fd, cur.c_str() + p.name_off, kChildFlags) : open(cur.c_str(), kChildFlags);
            open_error = errno;
            if (--h.pending == 0 && h.fd >= 0) {
                close(h.fd);
                h.fd = -1;
                --held;
            }
            while (!holders.empty() && holders.back().pending == 0) holders.pop_back();
        }
        if (fd < 0) {
            if (unreadable_error(open_error)) count_unreadable();
            continue;
        }
        if (opt.skip_excluded_by_statfs) {
            struct statfs sf;
            if (fstatfs(fd, &sf) == 0 && is_excluded_fs_magic((unsigned long)sf.f_type)) {
                close(fd);
                continue;
            }
        }

        const size_t base_len = cur.size();
        const bool add_slash = base_len == 0 || cur[base_len - 1] != '/';
        long my_holder = -1;
        while (!stop) {
            long n = getdents64(fd, buf, kDentsBytes);
            if (n < 0 && errno != ENOENT) count_unreadable();  // ENOENT: the folder was removed meanwhile
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                const Dirent64* d = reinterpret_cast<const Dirent64*>(buf + off);
                off += d->d_reclen;
                const char* name = d->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                if (deadline.passed() || result.reported >= cap) {
                    result.limited = true;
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
                    if (my_holder < 0) {
                        holders.push_back(Holder{fd, 0});
                        my_holder = long(holders.size() - 1);
                    }
                    push(cur.data(), base_len, name, name_len, my_holder);
                    if (!opt.skip_dirs.empty() && is_skipped(stack.back())) {
                        arena.resize(stack.back().path_off);
                        stack.pop_back();
                        continue;
                    }
                    ++holders[size_t(my_holder)].pending;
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
                if (reported.insert(cur)) {
                    out.path_line(cur.data(), cur.size());
                    ++result.reported;
                }
                cur.resize(base_len);
            }
        }

        if (my_holder >= 0 && holders[size_t(my_holder)].pending == 0) {
            holders.pop_back();  // every subfolder was left out
            my_holder = -1;
        }
        if (my_holder < 0) {
            close(fd);
        } else if (held >= fd_budget) {
            close(fd);
            holders[size_t(my_holder)].fd = -1;
        } else {
            ++held;
        }
    }
    for (Holder& h : holders) {
        if (h.fd >= 0) close(h.fd);
    }
    return result;
}

}  // namespace tarv_helper
