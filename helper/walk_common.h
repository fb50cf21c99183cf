// The bookkeeping every platform's folder walk shares (walker.h): the time
// budget and the result cap, the report with its set of printed paths and its
// lock, the count of folders that could not be read, and each thread's loop
// over the folders of the pool (walk_pool.h). A platform's walk holds one
// and brings its folder listing, its path keys and its clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "helper/output.h"
#include "helper/path_set.h"
#include "helper/walk_pool.h"
#include "helper/walker.h"
#include "text/matcher.h"

namespace tarv_helper {

// Folder: what waits in the pool. Deadline: constructed from the budget in
// milliseconds, passed() once it is spent.
template <class Folder, class Deadline>
class WalkCommon {
public:
    WalkCommon(const WalkOptions& opt, Output& out, WalkProgress* progress, unsigned processors)
        : opt_(opt),
          deadline_(opt.timeout_ms),
          out_(out),
          progress_(progress),
          pool_(walk_thread_count(opt.threads, processors), opt.solo_folders) {}

    void seed(Folder f) { pool_.seed(std::move(f)); }

    // Runs the walk. make_reader() gives each thread its reader, called as
    // read(folder, matcher, found) for every folder the thread takes: it
    // reports the folder's matching files and leaves its subfolders in
    // found, in the order they were met.
    template <class MakeReader>
    WalkResult run(const Matcher& matcher, MakeReader make_reader) {
        pool_.run([this, &matcher, &make_reader] {
            Matcher own(matcher);
            auto read = make_reader();
            std::vector<Folder> found;
            Folder folder;
            typename FolderPool<Folder>::Worker worker(pool_);
            while (worker.next(found, folder)) {
                if (over_limit()) {
                    found.clear();
                    continue;  // next() now says the walk is over
                }
                read(folder, own, found);
            }
        });
        WalkResult r;
        r.limited = limited_.load(std::memory_order_relaxed);
        r.reported = reported_.load(std::memory_order_relaxed);
        r.unreadable = unreadable_.load(std::memory_order_relaxed);
        return r;
    }

    // The time budget and the cap, checked before every folder and entry.
    bool over_limit() {
        if (pool_.stopped()) return true;
        if (deadline_.passed() || reported_.load(std::memory_order_relaxed) >= opt_.max_results) {
            end_limited();
            return true;
        }
        return false;
    }

    void count_unreadable() {
        unreadable_.fetch_add(1, std::memory_order_relaxed);
        if (progress_) progress_->unreadable.fetch_add(1, std::memory_order_relaxed);
    }

    // Prints the line of a path unless a path of the same key was printed
    // before; the cap holds across threads. line_of() gives the line, made
    // only when it is printed.
    template <class LineOf>
    void report(std::string_view key, LineOf line_of) {
        std::lock_guard<std::mutex> hold(report_mu_);
        if (reported_.load(std::memory_order_relaxed) >= opt_.max_results) {
            end_limited();
            return;
        }
        if (!reported_paths_.insert(key)) return;
        const auto line = line_of();
        out_.path_line(line.data(), line.size());
        reported_.fetch_add(1, std::memory_order_relaxed);
    }

private:
    void end_limited() {
        limited_.store(true, std::memory_order_relaxed);
        pool_.stop();
    }

    const WalkOptions& opt_;
    const Deadline deadline_;
    Output& out_;
    WalkProgress* progress_;

    std::atomic<bool> limited_{false};
    std::atomic<uint64_t> reported_{0};
    std::atomic<uint64_t> unreadable_{0};

    std::mutex report_mu_;
    PathSet reported_paths_;
    FolderPool<Folder> pool_;
};

}  // namespace tarv_helper
