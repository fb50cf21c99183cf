// The live index on Linux: a thread of its own, at idle CPU and I/O
// priority, loads or builds the first generation and publishes it; then,
// at the lowest normal priority, the disk is followed (follow_posix.h)
// until stop().
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "index/follow_posix.h"
#include "index/live.h"
#include "index/live_core.h"

namespace tarv_index {
namespace {

// The scheduler's idle class for this thread and those it starts, which
// inherit it: the index never competes with the window or a search.
void run_at_idle_priority() {
    sched_param none{};
    sched_setscheduler(0, SCHED_IDLE, &none);
    constexpr int kWhoProcess = 1, kClassIdle = 3, kClassShift = 13;
    syscall(SYS_ioprio_set, kWhoProcess, int(syscall(SYS_gettid)), kClassIdle << kClassShift);
}

// The lowest priority of the normal class, for following: a merge of a
// change on a desktop must not wait behind every busy program, as it would
// in the idle class (and a thread cannot leave that class again without
// privileges).
void run_at_low_priority() {
    setpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)), 19);
    constexpr int kWhoProcess = 1, kClassBestEffort = 2, kLowest = 7, kClassShift = 13;
    syscall(SYS_ioprio_set, kWhoProcess, int(syscall(SYS_gettid)), (kClassBestEffort << kClassShift) | kLowest);
}

}  // namespace

struct LiveIndex::State : LiveCore {
    std::thread worker;
    std::unique_ptr<Follower> follower;

    explicit State(LiveOptions o) {
        options = std::move(o);
        Follower::Links links;
        links.publish = [this](GenerationPtr g) { publish(std::move(g), true); };
        links.report = [this](const FollowStatus& f) {
            std::lock_guard<std::mutex> hold(mu);
            status.follow = f;
        };
        links.save_if_changed = [this] { save_if_changed(); };
        links.confirmed = [this] {
            std::lock_guard<std::mutex> hold(mu);
            status.updated_unix = int64_t(time(nullptr));
        };
        follower.reset(new Follower(options, std::move(links)));
    }
};

LiveIndex::LiveIndex(LiveOptions options) : state_(new State(std::move(options))) {}

LiveIndex::~LiveIndex() { stop(); }

void LiveIndex::start() {
    if (state_->worker.joinable()) return;
    state_->worker = std::thread([s = state_.get()] {
        run_at_low_priority();
        // The first generation at idle priority, on a thread of its own.
        std::thread first([s] {
            run_at_idle_priority();
            s->first_generation();
        });
        first.join();
        s->save_if_changed();
        if (s->options.follow) s->follower->run(s->newest());
    });
}

void LiveIndex::stop() {
    state_->follower->stop();
    if (state_->worker.joinable()) state_->worker.join();
    state_->save_if_changed();
}

void LiveIndex::hold_events_for_tests(bool hold) { state_->follower->hold_events(hold); }

GenerationPtr LiveIndex::current() const { return state_->newest(); }

Answer LiveIndex::query(const GenerationPtr& g, std::string_view query, uint64_t max_results, unsigned threads) const {
    const std::shared_ptr<const std::vector<char>> trusted = state_->follower->trusted(g);
    return g->query(query, max_results, threads, trusted.get(), threads);
}

LiveStatus LiveIndex::status() const { return state_->status_now(); }

}  // namespace tarv_index
