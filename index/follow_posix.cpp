// The follower on Linux: inotify marks, sweeps by modification time and
// merges of gathered changes (the contract is in follow_posix.h).
#include "index/follow_posix.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <utility>

#include "index/folder_time_posix.h"
#include "index/watches_posix.h"

namespace tarv_index {
namespace {

// Name changes inside a folder and the folder itself going away; the
// kernel adds IN_IGNORED, IN_UNMOUNT and IN_Q_OVERFLOW.
// A change of a folder's mode or owner (IN_ATTRIB) may make it readable or
// unreadable: the folder is read again; the same change of a file is not
// wanted, as a file's mode does not make it a result or not.
constexpr uint32_t kMarkMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                               IN_ATTRIB | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;
constexpr uint32_t kNameChanges = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO;
// Reads of events before the loop looks at its clocks again.
constexpr int kReadsPerTurn = 16;
constexpr int64_t kLongestSweepPeriod = 60000;

int64_t now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// File systems whose every change passes through this kernel, so that a
// mark sees it. Not network ones (a change on the server makes no event),
// FUSE (its daemon may serve anything) or overlays (a change to a layer
// beneath makes none).
bool local_file_system(long type) {
    switch (static_cast<unsigned long>(type)) {
        case 0xEF53:      // ext2, ext3, ext4
        case 0x58465342:  // xfs
        case 0x9123683E:  // btrfs
        case 0x01021994:  // tmpfs
        case 0xF2F52010:  // f2fs
        case 0x2FC12FC1:  // zfs
        case 0xCA451A4E:  // bcachefs
        case 0x3153464A:  // jfs
        case 0x52654973:  // reiserfs
        case 0x4D44:      // vfat
        case 0x2011BAB0:  // exfat
        case 0x7366746E:  // ntfs3
            return true;
        default:
            return false;
    }
}

}  // namespace

// What a query is told: per folder of g whether its files may be handed out
// without a look, the roots to look at instead, and the queues whose
// emptiness it rests on.
struct Follower::Trust {
    GenerationPtr g;
    std::vector<char> folders;
    struct Root {
        std::string path;
        RootId id;
    };
    std::vector<Root> roots;
    int events_fd = -1;
    int mounts_fd = -1;
};

Follower::Follower(const LiveOptions& options, Links links) : options_(options), links_(std::move(links)) {
    wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

Follower::~Follower() {
    if (inotify_fd_ >= 0) close(inotify_fd_);
    if (wake_fd_ >= 0) close(wake_fd_);
    if (mounts_fd_ >= 0) close(mounts_fd_);
}

void Follower::wake() const {
    const uint64_t one = 1;
    if (wake_fd_ >= 0 && write(wake_fd_, &one, sizeof one) < 0) {
        // Already woken: the counter is full of wake-ups.
    }
}

void Follower::stop() {
    {
        std::lock_guard<std::mutex> hold(control_mu_);
        stopping_ = true;
    }
    control_cv_.notify_all();
    wake();
}

void Follower::hold_events(bool hold) {
    std::unique_lock<std::mutex> lock(control_mu_);
    hold_wanted_ = hold;
    wake();
    control_cv_.wait(lock, [&] { return hold_seen_ == hold || stopping_ || !running_; });
}

void Follower::run(GenerationPtr g) {
    {
        std::lock_guard<std::mutex> hold(control_mu_);
        if (stopping_) return;
        running_ = true;
    }
    g_ = std::move(g);
    status_.following = true;
    // The index spells paths as its roots lead to them: a desktop reached
    // through a link (/home as a link to /var/home) is found by its real path.
    for (const std::string& d : options_.desktops) {
        desktops_.push_back(d);
        if (char* real = realpath(d.c_str(), nullptr)) {
            if (d != real) desktops_.push_back(real);
            free(real);
        }
    }
    const WatchBudget b = watch_budget(options_.watch_limit);
    status_.watch_limit = b.limit;
    status_.watches_elsewhere = b.elsewhere;
    status_.watch_budget = budget_ = b.budget;
    // Without an instance (the user's limit of them reached) the sweeps
    // alone keep the index fresh.
    inotify_fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    // A mount on a folder hides what it held without an event: a change of
    // the mounts is read from here (poll reports one as POLLPRI).
    mounts_fd_ = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    find_parents();
    clean_.assign(g_->folders(), 0);
    start_marks();
    links_.report(status_);

    const int64_t sweep_period = options_.sweep_period_ms, gather = options_.gather_ms;
    int64_t now = now_ms();
    int64_t next_sweep = now + sweep_period, next_save = now + options_.save_period_ms;
    int64_t merge_at = pending_ ? now : -1, merge_ready = now;
    for (;;) {
        bool held;
        {
            std::lock_guard<std::mutex> hold(control_mu_);
            if (stopping_) break;
            held = hold_wanted_;
            hold_seen_ = held;
        }
        control_cv_.notify_all();
        int64_t until = next_sweep < next_save ? next_sweep : next_save;
        if (merge_at >= 0 && merge_at < until) until = merge_at;
        int64_t wait = until - now_ms();
        if (wait < 0) wait = 0;
        if (wait > INT_MAX) wait = INT_MAX;
        pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {held ? -1 : inotify_fd_, POLLIN, 0}};
        end_turn();
        poll(fds, 2, int(wait));
        begin_turn();
        look_at_mounts();
        if (fds[0].revents & POLLIN) {
            uint64_t n;
            if (read(wake_fd_, &n, sizeof n) < 0) {
                // Nothing to drain.
            }
        }
        if (!held && inotify_fd_ >= 0 && (fds[1].revents & POLLIN)) read_events();
        now = now_ms();
        if (overflowed_) {
            overflowed_ = false;
            sweep(true);
            ++status_.full_sweeps;
            if (pending_) merge_at = now;
        }
        if (now >= next_sweep) {
            // After a change of the mounts, every folder (and the marked
            // ones vouched for again).
            sweep(sweep_all_next_);
            ++(sweep_all_next_ ? status_.full_sweeps : status_.sweeps);
            sweep_all_next_ = false;
            // A sweep takes at most 2 % of the time, as long as its period
            // need not pass a minute.
            const int64_t took = now_ms() - now;
            now = now_ms();
            next_sweep = now + std::min(std::max(sweep_period, 50 * took), std::max(sweep_period, kLongestSweepPeriod));
            if (pending_) {
                merge_at = now;
            } else if (merge_at < 0) {
                links_.confirmed();
            }
        }
        if (pending_ && merge_at < 0) merge_at = now + gather;
        // Under a stream of changes, merges take at most a third of the
        // time: a merge copies the whole generation.
        if (merge_at >= 0 && merge_at < merge_ready) merge_at = merge_ready;
        if (merge_at >= 0 && now >= merge_at) {
            merge();
            const int64_t took = now_ms() - now;
            now = now_ms();
            merge_ready = now + 2 * took;
            merge_at = pending_ ? now + gather : -1;
        }
        if (now >= next_save) {
            links_.save_if_changed();
            next_save = now_ms() + options_.save_period_ms;
        }
        links_.report(status_);
    }
    {
        std::lock_guard<std::mutex> hold(control_mu_);
        running_ = false;
    }
    control_cv_.notify_all();
}

// The first marks, then a look at every folder's modification time: the
// generation was read before any mark was placed.
void Follower::start_marks() {
    wd_of_folder_.assign(g_->folders(), kUnmarked);
    reread_.assign(g_->folders(), 0);
    place_marks();  // looks at each folder it marks
    sweep(false);   // and the rest
    ++status_.full_sweeps;
}

void Follower::read_events() {
    alignas(inotify_event) char buf[64 * 1024];
    for (int turn = 0; turn < kReadsPerTurn; ++turn) {
        const ssize_t n = read(inotify_fd_, buf, sizeof buf);
        if (n <= 0) return;
        if (options_.events_read_for_tests) options_.events_read_for_tests();
        for (ssize_t off = 0; off < n;) {
            const inotify_event* ev = reinterpret_cast<const inotify_event*>(buf + off);
            off += ssize_t(sizeof(inotify_event) + ev->len);
            if (ev->mask & IN_Q_OVERFLOW) {
                ++status_.overflows;
                overflowed_ = true;
                lower_all();  // events were lost: until the sweep, nothing is known
                continue;
            }
            if ((ev->mask & IN_ATTRIB) && !(ev->mask & IN_ISDIR)) continue;  // a file's
            auto it = folder_of_wd_.find(ev->wd);
            if (it == folder_of_wd_.end()) continue;  // a mark taken off since
            const uint32_t f = it->second;
            lower(f);
            ++status_.events;
            if (ev->mask & IN_IGNORED) {
                // The kernel took the mark off: the folder is gone, or
                // its file system unmounted.
                unmark(f);
                reread_parent(f);
            } else if (ev->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                reread_parent(f);
                if (ev->mask & IN_MOVE_SELF) unmark(f);  // its path is another now
            } else if (ev->mask & kNameChanges) {
                want_reread(f);
            } else if (ev->mask & IN_ATTRIB) {
                // The folder itself, or a subfolder by its name.
                const uint32_t changed = ev->len == 0 ? f : g_->child_folder(f, ev->name);
                if (changed != kNoFolder) want_reread(changed);
            }
        }
    }
}

void Follower::want_reread(uint32_t f) {
    lower(f);
    if (!reread_[f]) {
        reread_[f] = 1;
        pending_ = true;
    }
}

void Follower::reread_parent(uint32_t f) {
    const uint32_t p = g_->parent_folder(f);
    want_reread(p == kNoFolder ? f : p);
}

void Follower::check_folder(uint32_t f, const std::string& path) {
    struct stat st;
    // A root may be reached through a link; any other folder may not.
    const int r = g_->parent_folder(f) == kNoFolder ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
    if (r != 0 || !S_ISDIR(st.st_mode)) {
        reread_parent(f);
        return;
    }
    const int64_t seen = g_->folder_changed_ns(f);
    if (seen < 0 || seen != status_changed_ns(st)) {
        want_reread(f);
        return;
    }
    // Marked before this look, unchanged since the generation read it: a
    // change from now on makes an event. (A root only when its path still
    // leads to the folder that was marked.)
    if (wd_of_folder_[f] < 0 || reread_[f] || clean_[f] || !may_vouch(f, st, path)) return;
    clean_[f] = 1;
    trust_stale_ = true;
}

bool Follower::may_vouch(uint32_t f, const struct stat& st, const std::string& path) {
    if (wd_of_folder_[f] < 0 || !on_local_disk(st.st_dev, path)) return false;
    if (parent_of_[f] != kNoFolder) return true;
    auto id = root_id_.find(f);
    return id != root_id_.end() && id->second.dev == st.st_dev && id->second.ino == st.st_ino;
}

bool Follower::on_local_disk(dev_t dev, const std::string& path) {
    auto known = local_.find(dev);
    if (known != local_.end()) return known->second;
    struct statfs fs;
    const bool local = statfs(path.c_str(), &fs) == 0 && local_file_system(fs.f_type);
    local_.emplace(dev, local);
    return local;
}

void Follower::sweep(bool all) {
    const uint32_t n = uint32_t(g_->folders());
    for (uint32_t f = 0; f < n; ++f)
        if (all || wd_of_folder_[f] < 0) check_folder(f, g_->path_of(g_->folder_entry(f)));
}

bool Follower::mark(uint32_t f) {
    const std::string path = g_->path_of(g_->folder_entry(f));
    // What a root's path leads to before the mark: the mark is on that
    // folder when a look after it finds the same.
    struct stat before;
    const bool root = g_->parent_folder(f) == kNoFolder;
    if (root && stat(path.c_str(), &before) == 0) root_id_[f] = RootId{before.st_dev, before.st_ino};
    const int wd = inotify_add_watch(inotify_fd_, path.c_str(), kMarkMask);
    if (wd < 0) {
        if (errno == ENOSPC) {
            budget_ = folder_of_wd_.size();  // the user's limit came first
        } else if (errno == ENOENT || errno == ENOTDIR) {
            reread_parent(f);
        } else {
            wd_of_folder_[f] = kUnmarkable;
        }
        return false;
    }
    if (folder_of_wd_.count(wd)) {
        // The same folder seen again under a nested root: this copy is
        // left to the sweeps.
        wd_of_folder_[f] = kUnmarkable;
        return false;
    }
    wd_of_folder_[f] = wd;
    folder_of_wd_.emplace(wd, f);
    check_folder(f, path);
    return true;
}

void Follower::unmark(uint32_t f) {
    const int wd = wd_of_folder_[f];
    lower(f);
    if (wd < 0) return;
    inotify_rm_watch(inotify_fd_, wd);
    folder_of_wd_.erase(wd);
    wd_of_folder_[f] = kUnmarked;
}

// Takes the mark off the deepest marked folder that is not on a desktop,
// searching down from `from`.
bool Follower::evict_one(uint32_t& from) {
    while (from > 0) {
        const uint32_t f = --from;
        if (wd_of_folder_[f] >= 0 && !desktop_[f]) {
            unmark(f);
            // An event for it may have been queued but not yet read.
            check_folder(f, g_->path_of(g_->folder_entry(f)));
            return true;
        }
    }
    return false;
}

void Follower::place_marks() {
    const uint32_t n = uint32_t(g_->folders());
    desktop_.assign(n, 0);
    for (const std::string& d : desktops_) {
        const uint32_t f = g_->find_folder(d);
        if (f != kNoFolder) desktop_[f] = 1;
    }
    // A parent folder comes before its subfolders.
    uint64_t desktops = 0;
    for (uint32_t f = 0; f < n; ++f) {
        if (!desktop_[f]) {
            const uint32_t p = g_->parent_folder(f);
            if (p != kNoFolder && desktop_[p]) desktop_[f] = 1;
        }
        desktops += desktop_[f];
    }
    status_.desktop_folders = desktops;
    if (inotify_fd_ >= 0) {
        uint32_t evict_from = n;
        for (int pass = 0; pass < 2; ++pass) {
            const bool desktop_pass = pass == 0;
            for (uint32_t f = 0; f < n; ++f) {
                if (wd_of_folder_[f] != kUnmarked || bool(desktop_[f]) != desktop_pass) continue;
                if (folder_of_wd_.size() >= budget_ && !(desktop_pass && evict_one(evict_from))) break;
                mark(f);
            }
        }
    }
    uint64_t desktops_marked = 0;
    for (uint32_t f = 0; f < n; ++f)
        if (desktop_[f] && wd_of_folder_[f] >= 0) ++desktops_marked;
    status_.desktop_folders_marked = desktops_marked;
    status_.folders_marked = folder_of_wd_.size();
}

void Follower::merge() {
    if (!pending_) return;
    std::vector<uint32_t> renumbered;
    BuildOptions o;
    o.reread = &reread_;
    o.renumbered = &renumbered;
    GenerationPtr next = Generation::catch_up(*g_, options_.scope, o);
    // The marks follow their folders to their new numbers; the marks of
    // folders that are gone are taken off. A folder read again while its
    // mark was on is clean; one taken as it was stays as clean as it was.
    std::vector<int> wd_next(next->folders(), kUnmarked);
    std::vector<char> clean_next(next->folders(), 0);
    std::unordered_map<uint32_t, RootId> root_next;
    for (uint32_t f = 0; f < wd_of_folder_.size(); ++f) {
        const int wd = wd_of_folder_[f];
        const uint32_t to = renumbered[f];
        if (to != kNoFolder) {
            clean_next[to] = reread_[f] ? char(wd >= 0 ? 2 : 0) : clean_[f];
            auto id = root_id_.find(f);
            if (id != root_id_.end()) root_next.emplace(to, id->second);
        }
        if (wd == kUnmarked) continue;
        if (to == kNoFolder) {
            if (wd >= 0) {
                inotify_rm_watch(inotify_fd_, wd);
                folder_of_wd_.erase(wd);
            }
            continue;
        }
        wd_next[to] = wd;
        if (wd >= 0) folder_of_wd_[wd] = to;
    }
    wd_of_folder_.swap(wd_next);
    clean_.swap(clean_next);
    root_id_.swap(root_next);
    g_ = std::move(next);
    find_parents();
    trust_stale_ = true;
    // (2: read while marked, clean when on a local disk and, for a root,
    // still the folder marked.)
    for (uint32_t f = 0; f < clean_.size(); ++f) {
        if (clean_[f] != 2) continue;
        clean_[f] = 0;
        const std::string path = g_->path_of(g_->folder_entry(f));
        struct stat st;
        const int r = parent_of_[f] == kNoFolder ? stat(path.c_str(), &st) : lstat(path.c_str(), &st);
        if (r == 0 && S_ISDIR(st.st_mode) && may_vouch(f, st, path)) clean_[f] = 1;
    }
    reread_.assign(g_->folders(), 0);
    pending_ = false;
    ++status_.merges;
    // The count before the generation: whoever sees the merged generation
    // sees its merge counted too.
    links_.report(status_);
    links_.publish(g_);
    if (options_.merged_for_tests) options_.merged_for_tests();
    place_marks();  // new folders; each is looked at once more
}

void Follower::find_parents() {
    parent_of_.resize(g_->folders());
    for (uint32_t f = 0; f < parent_of_.size(); ++f) parent_of_[f] = g_->parent_folder(f);
}

void Follower::lower(uint32_t f) {
    if (clean_[f]) {
        clean_[f] = 0;
        trust_stale_ = true;
    }
}

void Follower::lower_all() {
    clean_.assign(clean_.size(), 0);
    trust_stale_ = true;
}

void Follower::begin_turn() {
    if (!(turn_.load() & 1)) turn_.fetch_add(1);
}

// What queries are told is brought up to what the follower knows before
// the turn counts as ended.
void Follower::end_turn() {
    if (trust_stale_) publish_trust();
    if (turn_.load() & 1) turn_.fetch_add(1);
}

void Follower::publish_trust() {
    auto t = std::make_shared<Trust>();
    t->g = g_;
    t->events_fd = inotify_fd_;
    t->mounts_fd = mounts_fd_;
    t->folders.assign(clean_.size(), 0);
    // A parent folder comes before its subfolders: a file's path is known
    // when every folder on the way to it is.
    for (uint32_t f = 0; f < clean_.size(); ++f) {
        const uint32_t p = parent_of_[f];
        t->folders[f] = clean_[f] && (p == kNoFolder || t->folders[p]);
        if (t->folders[f] && p == kNoFolder) {
            auto id = root_id_.find(f);
            if (id == root_id_.end()) {
                t->folders[f] = 0;
            } else {
                t->roots.push_back({g_->path_of(g_->folder_entry(f)), id->second});
            }
        }
    }
    {
        std::lock_guard<std::mutex> hold(trust_mu_);
        trust_ = std::move(t);
    }
    trust_stale_ = false;
}

bool Follower::mounts_moved(int fd) const {
    std::lock_guard<std::mutex> hold(mounts_mu_);
    if (!mounts_changed_) {
        pollfd p = {fd, POLLPRI, 0};
        if (fd < 0 || poll(&p, 1, 0) < 0 || (p.revents & (POLLPRI | POLLERR))) {
            mounts_changed_ = true;  // until the follower has seen to it
            wake();
        }
    }
    return mounts_changed_;
}

// On the follower's thread, within a turn: after a change of the mounts
// nothing is vouched for until the next sweep has looked at every folder
// (on the sweeps' own rhythm: some systems mount and unmount often).
void Follower::look_at_mounts() {
    bool moved;
    {
        std::lock_guard<std::mutex> hold(mounts_mu_);
        pollfd p = {mounts_fd_, POLLPRI, 0};
        moved = mounts_changed_ || (mounts_fd_ >= 0 && (poll(&p, 1, 0) < 0 || (p.revents & (POLLPRI | POLLERR))));
        mounts_changed_ = false;
    }
    if (moved) {
        lower_all();
        sweep_all_next_ = true;
    }
}

std::shared_ptr<const std::vector<char>> Follower::trusted(const GenerationPtr& g) const {
    // The follower's turn is read before and after: what it had read from
    // the queue by then it had also published.
    const uint64_t turn = turn_.load();
    if (turn & 1) return nullptr;
    std::shared_ptr<const Trust> t;
    {
        std::lock_guard<std::mutex> hold(trust_mu_);
        t = trust_;
    }
    if (!t || t->g != g || t->events_fd < 0 || t->mounts_fd < 0) return nullptr;
    int queued = 0;
    if (ioctl(t->events_fd, FIONREAD, &queued) != 0 || queued != 0) return nullptr;
    if (mounts_moved(t->mounts_fd)) return nullptr;
    if (turn_.load() != turn) return nullptr;
    for (const Trust::Root& r : t->roots) {
        struct stat st;
        if (stat(r.path.c_str(), &st) != 0 || st.st_dev != r.id.dev || st.st_ino != r.id.ino) return nullptr;
    }
    return std::shared_ptr<const std::vector<char>>(t, &t->folders);
}

}  // namespace tarv_index
