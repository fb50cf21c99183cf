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
#include <mutex>
#include <thread>
#include <utility>

#include "index/follow_posix.h"
#include "index/live.h"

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

struct LiveIndex::State {
    LiveOptions options;
    std::atomic<uint64_t> files_so_far{0};
    mutable std::mutex mu;  // guards what follows
    GenerationPtr current;
    LiveStatus status;
    bool dirty = false;  // changed since loaded or saved
    std::thread worker;
    std::unique_ptr<Follower> follower;

    explicit State(LiveOptions o) : options(std::move(o)) {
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

    void publish(GenerationPtr g, bool changed) {
        std::lock_guard<std::mutex> hold(mu);
        current = std::move(g);
        dirty = dirty || changed;
        status.state = LiveState::kReady;
        status.files = current->files();
        status.folders = current->folders();
        status.updated_unix = int64_t(time(nullptr));
    }

    void set_state(LiveState s, std::string why = {}) {
        std::lock_guard<std::mutex> hold(mu);
        status.state = s;
        status.why = std::move(why);
    }

    void first_generation() {
        run_at_idle_priority();
        BuildOptions build;
        build.files_so_far = &files_so_far;
        if (!options.snapshot.empty()) {
            if (GenerationPtr saved = Generation::load(options.snapshot, options.scope)) {
                GenerationPtr now = Generation::catch_up(*saved, options.scope, build);
                publish(now, now->folders_read() > 0);
                return;
            }
        }
        set_state(LiveState::kBuilding);
        publish(Generation::build(options.scope, build), true);
    }

    GenerationPtr current_generation() {
        std::lock_guard<std::mutex> hold(mu);
        return current;
    }

    void save_if_changed() {
        GenerationPtr g;
        {
            std::lock_guard<std::mutex> hold(mu);
            if (!dirty || !current || options.snapshot.empty()) return;
            g = current;
            dirty = false;
        }
        if (!g->save(options.snapshot)) {
            std::lock_guard<std::mutex> hold(mu);
            dirty = true;
        }
    }
};

LiveIndex::LiveIndex(LiveOptions options) : state_(new State(std::move(options))) {}

LiveIndex::~LiveIndex() { stop(); }

void LiveIndex::start() {
    if (state_->worker.joinable()) return;
    state_->worker = std::thread([s = state_.get()] {
        run_at_low_priority();
        // The first generation at idle priority, on a thread of its own.
        std::thread first([s] { s->first_generation(); });
        first.join();
        s->save_if_changed();
        if (s->options.follow) s->follower->run(s->current_generation());
    });
}

void LiveIndex::stop() {
    state_->follower->stop();
    if (state_->worker.joinable()) state_->worker.join();
    state_->save_if_changed();
}

void LiveIndex::hold_events_for_tests(bool hold) { state_->follower->hold_events(hold); }

GenerationPtr LiveIndex::current() const {
    std::lock_guard<std::mutex> hold(state_->mu);
    return state_->current;
}

LiveStatus LiveIndex::status() const {
    std::lock_guard<std::mutex> hold(state_->mu);
    LiveStatus s = state_->status;
    if (s.state == LiveState::kBuilding) s.files_so_far = state_->files_so_far.load(std::memory_order_relaxed);
    return s;
}

}  // namespace tarv_index
