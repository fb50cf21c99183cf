// Building a generation on Linux: the live walk's reading of folders
// (helper/walker_posix.cpp: each folder opened relative to its parent's
// handle while a budget of handles lasts, getdents64 into a 64 KiB buffer,
// the type from d_type) on the live walk's pool of threads
// (helper/walk_pool.h). Each thread keeps what it read in arenas of its
// own; one pass at the end lays the folders out breadth first.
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
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index/index.h"
#include "scope/mounts_posix.h"
#include "scope/walk_pool.h"
#include "text/search_key.h"

namespace tarv_index {
namespace {

constexpr int kChildFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
constexpr int kRootFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
constexpr size_t kDentsBytes = 64 * 1024;
constexpr uint32_t kNone = 0xFFFFFFFF;
constexpr unsigned kCatchUpThreads = 4;

struct Dirent64 {
    uint64_t d_ino;
    int64_t d_off;
    unsigned short d_reclen;
    unsigned char d_type;
    char d_name[];
};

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

// A folder waiting to be read.
struct Item {
    std::string path;
    size_t name_off = 0;
    std::shared_ptr<ParentFd> parent;  // null for a root
    uint32_t id = kNone;               // the folder's number in this build
    uint32_t old_folder = kNone;       // the same folder in the old generation
};

// One entry read, in the arena of the thread that read its folder.
struct Child {
    uint32_t name_off, name_len, key_off, key_len;
    EntryKind kind;
    uint32_t folder_id;  // a subfolder's number, kNone when it is not walked
};

// One folder read.
struct Record {
    uint32_t id;
    uint32_t first_child, child_count;  // in the thread's children
    int64_t mtime_ns;
    uint32_t old_folder;  // the same folder in the old generation
    // Its entries are the old folder's, copied in one piece when the
    // generation is laid out; its children here are only the subfolders'
    // numbers, in order.
    bool copied = false;
};

struct ThreadOut {
    std::string text;  // names and keys
    std::vector<Child> children;
    std::vector<Record> records;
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

int64_t now_ns() {
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool may_hold_han(std::string_view key) {
    for (unsigned char b : key)
        if ((b >= 0xE3 && b <= 0xE9) || b >= 0xEF) return true;
    return false;
}

}  // namespace

class Builder {
public:
    Builder(const Scope& scope, const BuildOptions& options, const Generation* old)
        : scope_(scope), options_(options), old_(old), fd_budget_(held_fd_budget()), started_ns_(now_ns()) {
        if (old_) {
            old_folder_of_entry_.assign(old_->entries(), kNone);
            for (uint32_t f = 0; f < old_->folders(); ++f) old_folder_of_entry_[old_->folder_entry_[f]] = f;
        }
    }

    GenerationPtr run() {
        unsigned threads = tarv_helper::walk_thread_count(options_.threads, processors());
        // A catch-up mostly opens and closes folders, and every open and
        // close of a process takes the lock of its table of descriptors:
        // past four threads they wait on it (a million-file catch-up here:
        // 185 ms on 4 threads, 260 ms on 8).
        if (old_ && options_.threads == 0 && threads > kCatchUpThreads) threads = kCatchUpThreads;
        tarv_helper::FolderPool<Item> pool(threads, 16);
        for (size_t r = 0; r < scope_.roots.size(); ++r) {
            Item it;
            it.path = scope_.roots[r];
            it.id = uint32_t(r);
            if (old_ && r < old_->scope_.roots.size() && old_->scope_.roots[r] == it.path)
                it.old_folder = old_folder_of_entry_.empty() ? kNone : old_folder_of_entry_[r];
            pool.seed(std::move(it));
        }
        next_id_.store(uint32_t(scope_.roots.size()));
        pool.run([this, &pool] {
            ThreadOut* out = new_thread_out();
            std::unique_ptr<char[]> buf(new char[kDentsBytes + 8]);
            std::vector<Item> found;
            Item item;
            tarv_helper::FolderPool<Item>::Worker worker(pool);
            while (worker.next(found, item)) read_folder(item, *out, buf.get(), found);
        });
        return assemble();
    }

private:
    static unsigned processors() {
        long n = sysconf(_SC_NPROCESSORS_ONLN);
        return n > 0 ? unsigned(n) : 1;
    }

    ThreadOut* new_thread_out() {
        std::lock_guard<std::mutex> hold(outs_mu_);
        outs_.emplace_back();
        return &outs_.back();
    }

    bool is_skipped(const std::string& path) const {
        for (const std::string& s : scope_.skip_dirs)
            if (s == path) return true;
        return false;
    }

    // Adds one entry to out; returns its index in out.children.
    uint32_t add_child(ThreadOut& out, std::string_view name, std::string_view key, EntryKind kind) {
        Child c;
        c.name_off = uint32_t(out.text.size());
        c.name_len = uint32_t(name.size());
        out.text.append(name);
        c.key_off = uint32_t(out.text.size());
        out.text.append(key);
        c.key_len = uint32_t(key.size());
        c.kind = kind;
        c.folder_id = kNone;
        out.children.push_back(c);
        return uint32_t(out.children.size() - 1);
    }

    uint32_t add_named_child(ThreadOut& out, std::string_view name, EntryKind kind) {
        Child c;
        c.name_off = uint32_t(out.text.size());
        c.name_len = uint32_t(name.size());
        out.text.append(name);
        c.key_off = uint32_t(out.text.size());
        tarv_text::search_key(name, out.text);
        c.key_len = uint32_t(out.text.size() - c.key_off);
        c.kind = kind;
        c.folder_id = kNone;
        out.children.push_back(c);
        return uint32_t(out.children.size() - 1);
    }

    static std::string child_path(const Item& parent, std::string_view name) {
        std::string path;
        path.reserve(parent.path.size() + 1 + name.size());
        path = parent.path;
        if (path.empty() || path.back() != '/') path.push_back('/');
        path.append(name);
        return path;
    }

    // A subfolder to walk: into found, its number into the entry.
    void push_folder(ThreadOut& out, uint32_t child, const Item& parent, std::string_view name, uint32_t old_folder,
                     std::vector<Item>& found) {
        Item sub;
        sub.path = child_path(parent, name);
        sub.name_off = sub.path.size() - name.size();
        if (!scope_.skip_dirs.empty() && is_skipped(sub.path)) {
            out.children.pop_back();  // a folder left out is no entry at all
            return;
        }
        sub.id = next_id_.fetch_add(1, std::memory_order_relaxed);
        sub.old_folder = old_folder;
        out.children[child].folder_id = sub.id;
        found.push_back(std::move(sub));
    }

    void read_folder(Item& item, ThreadOut& out, char* buf, std::vector<Item>& found) {
        if (taken_as_it_was(item)) {
            Record rec{item.id, uint32_t(out.children.size()), 0, old_->mtime_ns_[item.old_folder], item.old_folder};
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
        int64_t mtime = -1;
        if (fstat(fd, &st) == 0) {
            mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
            if (mtime >= started_ns_ - int64_t(options_.untrusted_recent_ms) * 1000000) mtime = -1;
        }
        Record rec{item.id, uint32_t(out.children.size()), 0, mtime, item.old_folder};
        if (old_ && item.old_folder != kNone && mtime >= 0 && old_->mtime_ns_[item.old_folder] == mtime) {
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

    // In a merge of known changes, a folder of the old generation that is
    // not to be read again.
    bool taken_as_it_was(const Item& item) const {
        return old_ && options_.reread && item.old_folder != kNone && item.old_folder < options_.reread->size() &&
               !(*options_.reread)[item.old_folder];
    }

    // True when the entries are left in the old generation, to be copied
    // in one piece (only the subfolders are noted in out); false when they
    // were copied one by one, because the scope now leaves a subfolder out.
    bool copy_old_folder(const Item& item, ThreadOut& out, std::vector<Item>& found) {
        const Generation& g = *old_;
        const uint32_t first = g.first_child_[item.old_folder];
        const uint32_t n = g.child_count_[item.old_folder];
        bool whole = true;
        for (uint32_t k = 0; k < n && whole && !scope_.skip_dirs.empty(); ++k)
            if (g.kind_[first + k] == EntryKind::kFolder) whole = !is_skipped(child_path(item, g.name_of(first + k)));
        if (whole) {
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t e = first + k;
                if (g.kind_[e] != EntryKind::kFolder) continue;
                out.children.push_back(Child{0, 0, 0, 0, EntryKind::kFolder, kNone});
                push_folder(out, uint32_t(out.children.size() - 1), item, g.name_of(e), old_folder_of_entry_[e], found);
            }
            return true;
        }
        for (uint32_t k = 0; k < n; ++k) {
            const uint32_t e = first + k;
            const std::string_view name = g.name_of(e);
            const uint32_t c = add_child(out, name, g.key_of(e), g.kind_[e]);
            if (g.kind_[e] == EntryKind::kFolder) push_folder(out, c, item, name, old_folder_of_entry_[e], found);
        }
        return false;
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

    // The entries of an old folder into g as children of entry e: their
    // keys and names side by side as they were, the offsets moved.
    void copy_in_one_piece(Generation& g, uint32_t e, const Record& rec, const std::vector<Child>& children) {
        const Generation& o = *old_;
        const uint32_t first = o.first_child_[rec.old_folder], n = o.child_count_[rec.old_folder];
        g.child_count_.back() = n;
        const uint32_t keys_from = o.key_at_[first], names_from = o.name_at_[first];
        const uint32_t key_shift = uint32_t(g.keys_.size()) - keys_from;
        const uint32_t name_shift = uint32_t(g.names_.size()) - names_from;
        g.keys_.append(o.keys_, keys_from, o.key_at_[first + n] - keys_from);
        g.names_.append(o.names_, names_from, o.name_at_[first + n] - names_from);
        // The Chinese names among them, as the old generation found them.
        const uint32_t base = uint32_t(g.parent_.size());
        for (auto h = std::lower_bound(o.han_.begin(), o.han_.end(), first); h != o.han_.end() && *h < first + n; ++h)
            g.han_.push_back(*h - first + base);
        uint32_t sub = rec.first_child;
        for (uint32_t k = first; k < first + n; ++k) {
            g.parent_.push_back(e);
            g.kind_.push_back(o.kind_[k]);
            g.key_at_.push_back(o.key_at_[k] + key_shift);
            g.name_at_.push_back(o.name_at_[k] + name_shift);
            pending_id_.push_back(o.kind_[k] == EntryKind::kFolder ? children[sub++].folder_id : kNone);
        }
    }

    // The generation, breadth first from the roots: each folder's entries
    // side by side, every parent before its children.
    GenerationPtr assemble() {
        auto g = std::make_shared<Generation>();
        g->scope_ = scope_;
        g->unreadable_ = unreadable_.load();
        g->folders_read_ = folders_read_.load();
        const uint32_t ids = next_id_.load();
        struct Where {
            const ThreadOut* out = nullptr;
            const Record* rec = nullptr;
        };
        std::vector<Where> by_id(ids);
        size_t total = scope_.roots.size(), text = 0, copied_keys = 0, copied_names = 0;
        for (const ThreadOut& o : outs_) {
            for (const Record& r : o.records) {
                by_id[r.id] = Where{&o, &r};
                if (!r.copied) continue;
                // Only its subfolders are in the thread's children.
                const uint32_t first = old_->first_child_[r.old_folder], n = old_->child_count_[r.old_folder];
                total += n - r.child_count;
                copied_keys += old_->key_at_[first + n] - old_->key_at_[first];
                copied_names += old_->name_at_[first + n] - old_->name_at_[first];
            }
            total += o.children.size();
            text += o.text.size();
        }
        g->parent_.reserve(total);
        g->kind_.reserve(total);
        g->key_at_.reserve(total + 1);
        g->name_at_.reserve(total + 1);
        g->keys_.reserve(text / 2 + copied_keys + total + 64);
        g->names_.reserve(text / 2 + copied_names + 64);
        std::vector<uint32_t> entry_of_id(ids, kNone);
        if (options_.renumbered && old_) options_.renumbered->assign(old_->folders(), kNone);
        auto add = [&g](uint32_t parent, EntryKind kind, std::string_view name, std::string_view key) {
            if (kind != EntryKind::kFolder && may_hold_han(key)) g->han_.push_back(uint32_t(g->parent_.size()));
            g->parent_.push_back(parent);
            g->kind_.push_back(kind);
            g->key_at_.push_back(uint32_t(g->keys_.size()));
            g->name_at_.push_back(uint32_t(g->names_.size()));
            g->keys_.append(key);
            g->keys_.push_back('\0');
            g->names_.append(name);
        };
        std::string root_key;
        for (size_t r = 0; r < scope_.roots.size(); ++r) {
            entry_of_id[r] = uint32_t(r);
            root_key.clear();
            tarv_text::search_key(scope_.roots[r], root_key);
            add(kNoParent, EntryKind::kFolder, scope_.roots[r], root_key);
        }
        // Breadth first: the entry list itself is the queue of folders.
        for (uint32_t e = 0; e < g->parent_.size(); ++e) {
            if (g->kind_[e] != EntryKind::kFolder) continue;
            uint32_t id = kNone;
            if (e < scope_.roots.size()) {
                id = e;
            } else {
                id = pending_id_[e - scope_.roots.size()];
            }
            if (id == kNone || !by_id[id].rec) continue;  // not read
            const Where w = by_id[id];
            if (options_.renumbered && old_ && w.rec->old_folder != kNone)
                (*options_.renumbered)[w.rec->old_folder] = uint32_t(g->folder_entry_.size());
            g->folder_entry_.push_back(e);
            g->first_child_.push_back(uint32_t(g->parent_.size()));
            g->child_count_.push_back(w.rec->child_count);
            g->mtime_ns_.push_back(w.rec->mtime_ns);
            if (w.rec->copied) {
                copy_in_one_piece(*g, e, *w.rec, w.out->children);
                continue;
            }
            for (uint32_t k = 0; k < w.rec->child_count; ++k) {
                const Child& c = w.out->children[w.rec->first_child + k];
                add(e, c.kind, std::string_view(w.out->text.data() + c.name_off, c.name_len),
                    std::string_view(w.out->text.data() + c.key_off, c.key_len));
                pending_id_.push_back(c.folder_id);
            }
        }
        g->key_at_.push_back(uint32_t(g->keys_.size()));
        g->name_at_.push_back(uint32_t(g->names_.size()));
        return g;
    }

    const Scope& scope_;
    const BuildOptions options_;
    const Generation* old_;
    std::vector<uint32_t> old_folder_of_entry_;
    const int fd_budget_;
    const int64_t started_ns_;
    std::atomic<int> open_handles_{0};
    std::atomic<uint32_t> next_id_{0};
    std::atomic<uint64_t> unreadable_{0};
    std::atomic<uint64_t> folders_read_{0};
    std::mutex outs_mu_;
    std::deque<ThreadOut> outs_;  // one per thread; a deque keeps their places
    // While assembling: the folder number of each entry after the roots.
    std::vector<uint32_t> pending_id_;
};

GenerationPtr Generation::build(const Scope& scope, const BuildOptions& options) {
    return Builder(scope, options, nullptr).run();
}

GenerationPtr Generation::catch_up(const Generation& old, const Scope& scope, const BuildOptions& options) {
    return Builder(scope, options, &old).run();
}

}  // namespace tarv_index
