// Following the disk's changes after the first generation, on Linux.
//
// - Marks (inotify, one per folder, no special rights needed) go on the
//   desktops' folders first, then on the others breadth first (shallow
//   ones first), as far as the budget allows (watches_posix.h). A desktop
//   folder takes the place of the deepest other one when the budget is
//   spent.
// - A marked folder that reports a change is read again. The folders
//   without a mark are swept by modification time on a period (stretched,
//   up to a minute, to keep the sweeps within 2 % of the time); after the
//   kernel's queue of events overflowed, every folder is.
// - Changes are gathered for a moment after the first, then merged: the
//   changed folders are read, every other folder is taken from the current
//   generation without a look at the disk. The new generation is published
//   beside the old one; queries on the old one go on.
// - A folder is marked before it is looked at by modification time, so a
//   change in between is seen by one or the other: a folder marked after
//   it was read is looked at once more.
// - Trust: a folder is clean while its mark was placed before the
//   generation's entries of it were read (or a look at its modification time
//   after the mark found the one the generation has) and no event for it was
//   noted since. The kernel queues a mark's event within the call that
//   deletes or renames, so a file in a clean folder, under clean folders up
//   to its root, is still there when the queue is empty and the follower is
//   between turns: trusted() tells a query so, and the query hands such
//   files out without a look of its own.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "index/index.h"
#include "index/live.h"

namespace tarv_index {

class Follower {
public:
    struct Links {
        std::function<void(GenerationPtr)> publish;       // a merged generation
        std::function<void(const FollowStatus&)> report;  // after every step
        std::function<void()> save_if_changed;            // on the save period
        std::function<void()> confirmed;                  // a sweep found the generation up to date
    };
    Follower(const LiveOptions& options, Links links);
    ~Follower();
    Follower(const Follower&) = delete;
    Follower& operator=(const Follower&) = delete;

    // Follows the disk from g until stop(); at once when stop() came first.
    void run(GenerationPtr g);
    // From any thread.
    void stop();
    void hold_events(bool hold);
    // Per folder of g: whether a regular file directly in it is known to be
    // there still, at this moment; null when nothing may be trusted now
    // (the follower is at work, events are waiting to be read, the mounts
    // changed, a root is not the folder marked, g is not the newest). From
    // any thread.
    std::shared_ptr<const std::vector<char>> trusted(const GenerationPtr& g) const;

private:
    struct Trust;
    void wake() const;
    void begin_turn();
    void end_turn();
    void publish_trust();
    void lower(uint32_t f);
    void lower_all();
    void look_at_mounts();
    bool mounts_moved(int fd) const;
    bool on_local_disk(dev_t dev, const std::string& path);
    bool may_vouch(uint32_t f, const struct stat& st, const std::string& path);
    void find_parents();
    void start_marks();
    void read_events();
    void place_marks();
    bool mark(uint32_t f);
    void unmark(uint32_t f);
    bool evict_one(uint32_t& from);
    void sweep(bool all);
    void check_folder(uint32_t f, const std::string& path);
    void want_reread(uint32_t f);
    void reread_parent(uint32_t f);
    void merge();

    const LiveOptions& options_;
    Links links_;
    int wake_fd_ = -1;
    int inotify_fd_ = -1;

    std::mutex control_mu_;  // guards what follows
    std::condition_variable control_cv_;
    bool stopping_ = false;
    bool running_ = false;
    bool hold_wanted_ = false;
    bool hold_seen_ = false;

    // Odd while the follower's thread is at work (what trusted() would say
    // may be behind what it knows), even while it waits.
    std::atomic<uint64_t> turn_{1};
    mutable std::mutex trust_mu_;  // guards trust_
    std::shared_ptr<const Trust> trust_;
    int mounts_fd_ = -1;
    mutable std::mutex mounts_mu_;  // guards mounts_changed_ and the reads of mounts_fd_
    mutable bool mounts_changed_ = false;

    // The follower thread's own.
    GenerationPtr g_;
    static constexpr int kUnmarked = -1, kUnmarkable = -2;
    std::vector<int> wd_of_folder_;  // per folder of g_: its mark, or kUnmarked / kUnmarkable
    std::unordered_map<int, uint32_t> folder_of_wd_;
    std::vector<std::string> desktops_;  // as given, and their real paths
    std::vector<char> desktop_;          // per folder of g_: on a desktop
    std::vector<char> reread_;           // per folder of g_: to be read at the next merge
    bool pending_ = false;               // some folder is to be read
    bool overflowed_ = false;            // sweep everything now
    bool sweep_all_next_ = false;        // sweep everything at the next sweep
    uint64_t budget_ = 0;
    FollowStatus status_;
    std::vector<char> clean_;          // per folder of g_ (see Trust above)
    std::vector<uint32_t> parent_of_;  // per folder of g_: parent_folder()
    struct RootId {
        dev_t dev;
        ino_t ino;
    };
    std::unordered_map<uint32_t, RootId> root_id_;  // a marked root: the folder its path led to when marked
    std::unordered_map<dev_t, bool> local_;         // per device: its changes all pass through this kernel
    bool trust_stale_ = true;                       // clean_ changed since trust_ was published
};

}  // namespace tarv_index
