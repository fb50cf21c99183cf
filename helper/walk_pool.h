// The folders a walk has still to read, shared by the threads that read
// them. The walk begins on the calling thread alone; once that thread has
// taken `solo` folders and more are waiting, the other threads start, so a
// small tree (a desktop) is read by one thread, in the order walker.h
// describes, and pays for no thread. Folders are taken last in, first out,
// as one thread reads them: the threads work side by side near the top of
// the one stack, which keeps the number of folders waiting (and of parent
// handles held open for them) as small as a single walk's.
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
// kMaxWalkThreads), otherwise one per processor, at most kDefaultWalkThreads.
// Past a few threads a walk of one disk is held up by the disk and by the
// kernel's locks rather than by processors, and the search runs beside the
// user's own work: it should not take every core of a large machine.
constexpr unsigned kDefaultWalkThreads = 8;
constexpr unsigned kMaxWalkThreads = 64;
inline unsigned walk_thread_count(unsigned requested, unsigned processors) {
    if (requested > 0) return requested < kMaxWalkThreads ? requested : kMaxWalkThreads;
    if (processors < 1) processors = 1;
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
    void seed(Folder f) { stack_.push_back(std::move(f)); }

    // Runs body on the calling thread and, once the walk has grown, on the
    // other threads; returns when every body has returned. Each body loops
    // on a Worker of its own.
    void run(std::function<void()> body) {
        body_ = std::move(body);
        body_();
        for (std::thread& t : threads_started_) t.join();
    }

    // Ends the walk early: every next() returns false from now on. Folders
    // still waiting are dropped with the pool.
    void stop() {
        stopped_.store(true, std::memory_order_relaxed);
        std::lock_guard<std::mutex> hold(mu_);
        more_.notify_all();
    }
    bool stopped() const { return stopped_.load(std::memory_order_relaxed); }

    // One thread's place in the walk.
    class Worker {
    public:
        explicit Worker(FolderPool& pool) : pool_(pool) {}
        // Queues the subfolders found in the folder read last (in the order
        // they were met; found is emptied) and takes the next folder into
        // folder. False when the walk is over: nothing waits and no thread
        // is reading a folder that may add more, or stop() was called.
        bool next(std::vector<Folder>& found, Folder& folder) { return pool_.next(found, folder, busy_); }

    private:
        FolderPool& pool_;
        bool busy_ = false;
    };

private:
    bool next(std::vector<Folder>& found, Folder& folder, bool& busy) {
        bool grow = false;
        {
            std::unique_lock<std::mutex> hold(mu_);
            if (busy) {
                busy = false;
                --reading_;
            }
            for (Folder& f : found) stack_.push_back(std::move(f));
            if (waiting_ > 0 && !found.empty()) {
                if (found.size() == 1)
                    more_.notify_one();
                else
                    more_.notify_all();
            }
            found.clear();
            for (;;) {
                if (stopped()) return false;
                if (!stack_.empty()) break;
                if (reading_ == 0) {
                    // Nothing waits and nobody can add more: the walk is over.
                    if (waiting_ > 0) more_.notify_all();
                    return false;
                }
                ++waiting_;
                more_.wait(hold);
                --waiting_;
            }
            folder = std::move(stack_.back());
            stack_.pop_back();
            busy = true;
            ++reading_;
            ++taken_;
            if (!grown_ && threads_ > 1 && taken_ > solo_ && !stack_.empty()) grow = grown_ = true;
        }
        // Only the calling thread runs before the walk grows, so only it
        // starts threads and only it joins them.
        if (grow) start_threads();
        return true;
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

    std::mutex mu_;
    std::condition_variable more_;
    std::vector<Folder> stack_;
    unsigned reading_ = 0;  // threads reading a folder
    unsigned waiting_ = 0;  // threads waiting for one
    uint64_t taken_ = 0;
    bool grown_ = false;
};

}  // namespace tarv_helper
