// Building a generation on Linux: the live walk's reading of folders
// (helper/walker_posix.cpp: each folder opened relative to its parent's
// handle while a budget of handles lasts, getdents64 into a 64 KiB buffer,
// the type from d_type) on the live walk's pool of threads
// (helper/walk_pool.h); the rest is the shared Builder's (builder.h).
//
// A catch-up reads like a build, but a folder whose modification time is
// the one the old generation saw is not read again: its entries are copied
// from the old generation. A folder modified in the last seconds before it
// was read may change again within the same tick of the file system's
// clock, so its time is not trusted next time.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/builder.h"
#include "index/folder_time_posix.h"
#include "index/index.h"
#include "scope/mounts_posix.h"

namespace tarv_index {
namespace {

constexpr int kChildFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kRootFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;

struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

int held_fd_budget() {
    rlimit rl;
    long limit = 1024;
    if (getrlimit(RLIMIT_NOFILE, &rl) == 0) limit = rl.rlim_cur == RLIM_INFINITY ? 65536 : long(rl.rlim_cur);
    long budget = limit / 2;
    if (budget > 4096) budget = 4096;
    return int(budget < 1 ? 1 : budget);
}

bool unreadable_error(int err) { return err != ENOENT && err != ENOTDIR && err != ELOOP; }

}  // namespace

// An open folder whose subfolders are opened relative to it; closed when
// the last of them has been opened.
struct ParentFd {
    int fd;
    std::atomic<int>& open_count;
    ~ParentFd() {
        if (fd >= 0) {
            close(fd);
            open_count.fetch_sub(1, std::memory_order_relaxed);
        }
    }
};

int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

unsigned Builder::processors() {
    long n = sysconf(_SC_NPROCESSORS_ONLN);
    return n > 0 ? unsigned(n) : 1;
}

// The shared Builder, reading each folder the Linux way.
class PlatformBuilder final : public Builder {
public:
    PlatformBuilder(const Scope& scope, const BuildOptions& options, const Generation* old)
        : Builder(scope, options, old), fd_budget_(held_fd_budget()) {}

private:
    void read_folder(Item& item, ThreadOut& out, char* buf, std::vector<Item>& found) override {
        if (taken_as_it_was(item)) {
            Record rec{item.id, uint32_t(out.children.size()), 0, old_->changed_ns_[item.old_folder], item.old_folder};
            item.parent.reset();
            rec.copied = copy_old_folder(item, out, found);
            rec.child_count = uint32_t(out.children.size()) - rec.first_child;
            out.records.push_back(rec);
            // Not opened: its subfolders are opened by their full paths.
            std::shared_ptr<ParentFd> none(new ParentFd{-1, open_handles_});
            for (Item& f : found) f.parent = none;
            return;
        }
        int fd;
        if (!item.parent) {
            fd = open(item.path.c_str(), kRootFlags);
        } else {
            const int parent_fd = item.parent->fd;
            fd = parent_fd >= 0 ? openat(parent_fd, item.path.c_str() + item.name_off, kChildFlags)
                                : open(item.path.c_str(), kChildFlags);
        }
        const int open_error = errno;
        item.parent.reset();
        if (fd < 0) {
            if (unreadable_error(open_error)) unreadable_.fetch_add(1, std::memory_order_relaxed);
            return;
        }
        if (scope_.skip_excluded_by_statfs && tarv_scope::folder_is_on_excluded_fs(fd)) {
            close(fd);
            return;
        }
        struct stat st;
        int64_t changed = -1;
        if (fstat(fd, &st) == 0) {
            changed = status_changed_ns(st);
            if (changed >= started_ns_ - int64_t(options_.untrusted_recent_ms) * 1000000) changed = -1;
        }
        Record rec{item.id, uint32_t(out.children.size()), 0, changed, item.old_folder};
        if (old_ && item.old_folder != kNone && changed >= 0 && old_->changed_ns_[item.old_folder] == changed) {
            rec.copied = copy_old_folder(item, out, found);
        } else {
            read_entries(fd, item, out, buf, found);
            folders_read_.fetch_add(1, std::memory_order_relaxed);
        }
        rec.child_count = uint32_t(out.children.size()) - rec.first_child;
        out.records.push_back(rec);
        if (found.empty()) {
            close(fd);
            return;
        }
        std::shared_ptr<ParentFd> held(new ParentFd{fd, open_handles_});
        if (open_handles_.fetch_add(1, std::memory_order_relaxed) >= fd_budget_) {
            close(fd);
            held->fd = -1;  // the destructor then leaves the count alone
            open_handles_.fetch_sub(1, std::memory_order_relaxed);
        }
        for (Item& f : found) f.parent = held;
    }

    void read_entries(int fd, const Item& item, ThreadOut& out, char* buf, std::vector<Item>& found) {
        // The old folder's subfolders by name, so that they can still be
        // caught up rather than read.
        std::unordered_map<std::string_view, uint32_t> old_subfolders;
        if (old_ && item.old_folder != kNone) {
            const Generation& g = *old_;
            const uint32_t first = g.first_child_[item.old_folder];
            for (uint32_t k = 0; k < g.child_count_[item.old_folder]; ++k)
                if (g.kind_[first + k] == EntryKind::kFolder && old_folder_of_entry_[first + k] != kNone)
                    old_subfolders.emplace(g.name_of(first + k), old_folder_of_entry_[first + k]);
        }
        uint64_t files_read = 0;
        for (;;) {
            const long n = getdents64(fd, buf, kDentsBytes);
            if (n < 0 && errno != ENOENT) unreadable_.fetch_add(1, std::memory_order_relaxed);
            if (n <= 0) break;
            for (long off = 0; off < n;) {
                const Dirent64* d = reinterpret_cast<const Dirent64*>(buf + off);
                off += d->d_reclen;
                const char* name = d->d_name;
                if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
                unsigned type = d->d_type;
                if (type == DT_UNKNOWN) {
                    struct stat st;
                    if (fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
                    type = IFTODT(st.st_mode);
                }
                const std::string_view nm(name, strlen(name));
                if (type == DT_DIR) {
                    const uint32_t c = add_named_child(out, nm, EntryKind::kFolder);
                    auto it = old_subfolders.find(nm);
                    push_folder(out, c, item, nm, it == old_subfolders.end() ? kNone : it->second, found);
                } else if (type == DT_REG) {
                    add_named_child(out, nm, EntryKind::kFile);
                    ++files_read;
                } else if (type == DT_LNK) {
                    add_named_child(out, nm, EntryKind::kLink);
                    ++files_read;
                }
                // Pipes, sockets and device nodes are never results.
            }
        }
        if (options_.files_so_far && files_read > 0)
            options_.files_so_far->fetch_add(files_read, std::memory_order_relaxed);
    }

    const int fd_budget_;
    std::atomic<int> open_handles_{0};
};

GenerationPtr build_generation(const Scope& scope, const BuildOptions& options, const Generation* old) {
    return PlatformBuilder(scope, options, old).run();
}

}  // namespace tarv_index
