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
#pragma once

#include <condition_variable>
#include <functional>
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

private:
    void wake();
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
    uint64_t budget_ = 0;
    FollowStatus status_;
};

}  // namespace tarv_index
