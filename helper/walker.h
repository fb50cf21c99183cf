// The folder walk. An explicit stack of folders: the roots are pushed in
// list order (so the last root is walked first); each popped folder is read
// in the order the file system returns its entries, subfolders are pushed as
// they are met and walked after the folder's remaining entries, the most
// recently pushed first. Links are never followed into folders. Folders that
// cannot be opened or read are skipped and counted (not those that vanished
// meanwhile); only file names are matched.
//
// The stack is shared by a pool of threads (walk_pool.h). A walk of up to
// solo_folders folders stays on the calling thread and reports in exactly
// the order above; past that, several folders are read at once and the
// order of the lines varies from run to run, while what is reported (each
// path once, the cap, the budget, what is left out, the count of folders
// that could not be read) stays the same. The bar orders a result itself.
//
// Linux (walker_posix.cpp): only regular files are reported, never pipes,
// sockets or device nodes; a symbolic link whose name matches is reported
// by its own path when it leads to a regular file (a desktop is full of such
// links), and a broken link is not. Paths are compared byte for byte.
// Windows (walker_win32.cpp): every reparse point (symbolic link, junction
// and the like) is skipped, neither followed nor reported; a path is joined
// with a backslash and each is reported once, letter case ignored.
// Before every folder and every entry the time budget is checked; it ends
// the walk (on every thread) and marks the result as limited. The cap keeps
// the best-ranked max_results of all matches (best_paths.h), printed when
// the walk ends in the order they were found; the result is limited when
// more matched. The cap is exact: never more lines than max_results.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "helper/best_paths.h"

namespace tarv_helper {

using tarv_text::Matcher;
class Output;

struct WalkOptions {
    std::vector<std::string> roots;  // existing folders; links in a root's own path are followed
    uint64_t timeout_ms = 0;
    uint64_t max_results = 0;
    // Full paths of folders that are never entered (the mount points the
    // system scope leaves out).
    std::vector<std::string> skip_dirs;
    // Linux: also leave out any folder whose file system statfs reports as
    // one the system scope leaves out (used when the mount table cannot be
    // read).
    bool skip_excluded_by_statfs = false;
    // Linux: how many folder handles may stay open while their subfolders
    // wait on the stack; 0 takes it from the process's open-file limit.
    int max_held_fds = 0;
    // Threads that read folders at once; 0: one per processor, at most
    // kDefaultWalkThreads (walk_pool.h).
    unsigned threads = 0;
    // How many folders the calling thread reads alone before the others
    // start: a walk that ends sooner starts no thread.
    uint64_t solo_folders = 64;
};

struct WalkResult {
    bool limited = false;
    uint64_t reported = 0;
    uint64_t unreadable = 0;  // folders that could not be opened or read
};

// What the walk has counted and kept so far, kept up to date while it runs
// for a reader on another thread (the search's watchdog, which may print the
// matches kept and close the output while the walk is stuck).
struct WalkProgress {
    std::atomic<uint64_t> unreadable{0};
    BestPaths best;
};

// Writes one percent-encoded line per kept match to out, each full path once.
// The stopwatch starts when walk is called. matcher is copied for each
// thread; out is shared (one line at a time).
WalkResult walk(const WalkOptions& options, Matcher& matcher, Output& out, WalkProgress* progress = nullptr);

}  // namespace tarv_helper
