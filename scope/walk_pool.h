// The folders a walk has still to read, shared by the threads that read
// them. The walk begins on the calling thread alone; once that thread has
// taken `solo` folders and more are waiting, the other threads start, so a
// small tree (a desktop) is read by one thread, in the order walker.h
// describes, and pays for no thread. Each thread reads depth first from a
// stack of its own, last in, first out, as one thread alone would; a thread
// that runs out takes what another has handed over.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tarv_helper {

// Threads for a walk: the requested count when one was given (at most
// kMaxWalkThreads), otherwise one per processor, at most kDefaultWalkThreads,
// and kFewProcessorsWalkThreads on a machine of one or two processors.
// Past a few threads a walk of one disk is held up by the disk and by the
// kernel's locks rather than by processors, and the search runs beside the
// user's own work: it should not take every core of a large machine. On a
// small machine the walk mostly waits for the disk (a cold walk on two
// processors took about 0.5-0.66 of the time with four threads), so more
// threads than processors keep more reads in flight.
constexpr unsigned kDefaultWalkThreads = 8;
constexpr unsigned kFewProcessorsWalkThreads = 4;
constexpr unsigned kMaxWalkThreads = 64;
inline unsigned walk_thread_count(unsigned requested, unsigned processors) {
    if (requested > 0) return requested < kMaxWalkThreads ? requested : kMaxWalkThreads;
    if (processors <= 2) return kFewProcessorsWalkThreads;
    return processors < kDefaultWalkThreads ? processors : kDefaultWalkThreads;
}

template <class Folder>
class FolderPool {
public:
    FolderPool(unsigned threads, uint64_t solo) : threads_(threads < 1 ? 1 : threads), solo_(solo) {}
    FolderPool(const FolderPool&) = delete;
    FolderPool& operator=(const FolderPool&) = delete;

    // Before run: a folder to start from (the roots, in list order, so the
    // last is read first).
    void seed(Folder f) { shared_.push_back(std::move(f)); }

    // Runs body on the calling thread and, once the walk has grown, on the
    // other threads; returns when every body has returned. Each body loops
    // on a Worker of its own.
    void run(std::function<void()> body) {
        body_ = std::move(body);
        body_();
        for (std::thread& t : threads_started_) t.join();
    }

    // Ends the walk early: every next() returns false from now on. Folders
    // still waiting are dropped.
    void stop() {
        stopped_.store(true, std::memory_order_relaxed);
        std::lock_guard<std::mutex> hold(mu_);
        more_.notify_all();
    }
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

    // One thread's place in the walk: the folders it found and has still to
    // read, on a stack of its own. A thread takes no lock while it has
    // folders of its own and nobody waits for work; when someone waits, it
    // hands over the older half of its stack (the folders nearest the
    // roots, the most work for one handover).
    class Worker {
    public:
        explicit Worker(FolderPool& pool) : pool_(pool) {}
        // Takes the subfolders found in the folder read last (in the order
        // they were met; found is emptied) and the next folder into folder.
        // False when the walk is over: no folder waits anywhere and no
        // thread is reading one that may add more, or stop() was called.
        bool next(std::vector<Folder>& found, Folder& folder) { return pool_.next(*this, found, folder); }

    private:
        friend class FolderPool;
        FolderPool& pool_;
        std::vector<Folder> own_;
        bool reading_ = false;
    };

private:
    bool next(Worker& w, std::vector<Folder>& found, Folder& folder) {
        for (Folder& f : found) w.own_.push_back(std::move(f));
        found.clear();
        if (stopped()) return false;
        if (w.own_.size() > 1 && waiting_.load(std::memory_order_relaxed) > 0) hand_over(w);
        if (!w.own_.empty()) {
            folder = std::move(w.own_.back());
            w.own_.pop_back();
            // Only the calling thread runs before the walk grows, so only it
            // starts threads and only it joins them.
            if (!grown_ && threads_ > 1 && ++taken_ > solo_ && !w.own_.empty()) {
                grown_ = true;
                start_threads();
            }
            return true;
        }
        std::unique_lock<std::mutex> hold(mu_);
        if (w.reading_) {
            w.reading_ = false;
            --reading_;
        }
        for (;;) {
            if (stopped()) return false;
            if (!shared_.empty()) {
                folder = std::move(shared_.back());
                shared_.pop_back();
                w.reading_ = true;
                ++reading_;
                if (!grown_ && threads_ > 1 && ++taken_ > solo_ && !shared_.empty()) {
                    grown_ = true;
                    hold.unlock();
                    start_threads();
                }
                return true;
            }
            if (reading_ == 0) {
                // Nothing waits and nobody can add more: the walk is over.
                more_.notify_all();
                return false;
            }
            waiting_.fetch_add(1, std::memory_order_relaxed);
            more_.wait(hold);
            waiting_.fetch_sub(1, std::memory_order_relaxed);
        }
    }

    void hand_over(Worker& w) {
        const size_t n = w.own_.size() / 2;
        std::lock_guard<std::mutex> hold(mu_);
        for (size_t i = 0; i < n; ++i) shared_.push_back(std::move(w.own_[i]));
        w.own_.erase(w.own_.begin(), w.own_.begin() + long(n));
        if (n == 1)
            more_.notify_one();
        else
            more_.notify_all();
    }

    void start_threads() {
        for (unsigned i = 1; i < threads_; ++i) {
            try {
                threads_started_.emplace_back([this] { body_(); });
            } catch (const std::system_error&) {
                break;  // the walk goes on with the threads it has
            }
        }
    }

    const unsigned threads_;
    const uint64_t solo_;
    std::function<void()> body_;
    std::vector<std::thread> threads_started_;
    std::atomic<bool> stopped_{false};
    std::atomic<unsigned> waiting_{0};  // threads waiting for a folder
    // Before the walk grows (one thread only): folders taken.
    uint64_t taken_ = 0;
    bool grown_ = false;

    std::mutex mu_;
    std::condition_variable more_;
    std::vector<Folder> shared_;  // handed over, for any thread
    unsigned reading_ = 0;        // threads that may still add folders
};

}  // namespace tarv_helper
