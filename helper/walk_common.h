// The bookkeeping every platform's folder walk shares (walker.h): the time
// budget, the best-ranked matches under the cap (best_paths.h), the count of folders that could not be read, and each
// thread's loop over the folders of the pool (walk_pool.h). A platform's walk holds one and brings its folder listing,
// its path keys and its clock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "helper/best_paths.h"
#include "helper/output.h"
#include "helper/walker.h"
#include "scope/walk_pool.h"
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
          best_(progress ? progress->best : own_best_),
          pool_(walk_thread_count(opt.threads, processors), opt.solo_folders) {
        best_.set_cap(opt.max_results);
    }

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
            std::vector<BestPaths::Offer> batch;  // one folder's matches
            batch_ = &batch;
            typename FolderPool<Folder>::Worker worker(pool_);
            while (worker.next(found, folder)) {
                if (over_limit()) {
                    found.clear();
                    continue;  // next() now says the walk is over
                }
                read(folder, own, found);
                if (!batch.empty()) best_.offer_all(batch);
            }
            batch_ = nullptr;
        });
        WalkResult r;
        r.limited = limited_.load(std::memory_order_relaxed) || best_.overflowed();
        r.reported = best_.size();
        r.unreadable = unreadable_.load(std::memory_order_relaxed);
        best_.write(out_);
        return r;
    }

    // The time budget, checked before every folder and entry. The cap does
    // not end the walk: a better match may still come.
    bool over_limit() {
        if (pool_.stopped()) return true;
        if (deadline_.passed()) {
            end_limited();
            return true;
        }
        return false;
    }

    void count_unreadable() {
        unreadable_.fetch_add(1, std::memory_order_relaxed);
        if (progress_) progress_->unreadable.fetch_add(1, std::memory_order_relaxed);
    }

    // A matching path: kept when it is among the best-ranked so far (each
    // key once, across threads), offered with the rest of its folder's
    // matches once the folder is read. line_of() gives the line to print.
    template <class LineOf>
    void report(std::string_view key, tarv_text::MatchRank rank, LineOf line_of) {
        const auto line = line_of();
        const std::string_view text(line.data(), line.size());
        if (!batch_) return best_.offer(key, rank, text);
        batch_->push_back(BestPaths::Offer{key == text ? std::string() : std::string(key), rank, std::string(text)});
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
    std::atomic<uint64_t> unreadable_{0};

    // The batch of the thread that reads a folder of this walk.
    static inline thread_local std::vector<BestPaths::Offer>* batch_ = nullptr;
    BestPaths own_best_;  // when no progress is watched
    BestPaths& best_;
    FolderPool<Folder> pool_;
};

}  // namespace tarv_helper
