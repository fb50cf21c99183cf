// The user's budget of inotify folder marks. The kernel counts marks per
// user across all their processes; a follower that takes them all leaves
// other programs blind to changes, so it takes at most half of what is free
// when it starts.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace tarv_index {

struct WatchBudget {
    uint64_t limit = 0;      // the user's limit
    uint64_t elsewhere = 0;  // held by the user's watchers already
    uint64_t budget = 0;     // half of what is free
};

// limit: 0 for $TARVVOVAD_WATCH_LIMIT when set (for tests), else
// /proc/sys/fs/inotify/max_user_watches.
WatchBudget watch_budget(uint64_t limit);

// The marks held by the inotify instances of uid's processes under proc
// (the "inotify wd:" lines of their fdinfo), for the processes that may be
// read.
uint64_t watches_held(const std::string& proc, uid_t uid);

}  // namespace tarv_index
