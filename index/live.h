// The live index: one process's index of the system scope, from the
// snapshot or a first build to a generation kept fresh while it runs.
//
// Contract:
// - start() returns at once; the work runs on threads of its own: at idle
//   CPU and I/O priority, load the snapshot and catch it up by folder
//   modification times when there is a sound one, else build; then, at the
//   lowest normal priority, follow
//   the disk's changes until stop(): marks on the desktops' folders and on
//   as many others as half of the user's free budget of marks allows,
//   shallow ones first; sweeps by modification time of the rest, and of
//   everything after the kernel's queue of events overflowed. Changes are
//   gathered for a moment and merged into a new generation.
// - current() is the newest generation, null until the first is ready. A
//   query holds what current() gave it for as long as it runs; newer
//   generations are published beside it and never wait for a query.
// - status() may be called from any thread at any time.
// - stop() ends the threads and saves the snapshot when the generation
//   changed since it was loaded or last saved.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "index/index.h"

namespace tarv_index {

enum class LiveState {
    kLoading,      // reading the snapshot and catching it up
    kBuilding,     // the first build: files_so_far counts up
    kReady,        // current() answers
    kUnavailable,  // why says what is missing
};

// How the disk is followed once the first generation is ready.
struct FollowStatus {
    bool following = false;
    uint64_t watch_limit = 0;        // the user's limit of folder marks
    uint64_t watches_elsewhere = 0;  // held by the user's other watchers when following began
    uint64_t watch_budget = 0;       // at most half of what was free then
    uint64_t folders_marked = 0;
    uint64_t desktop_folders = 0;  // folders of the desktops in the index
    uint64_t desktop_folders_marked = 0;
    uint64_t events = 0;       // changes the marks reported
    uint64_t sweeps = 0;       // looks at the unmarked folders' modification times
    uint64_t full_sweeps = 0;  // of every folder: when following began, after an overflow
    uint64_t overflows = 0;    // the kernel's queue of events overflowed
    uint64_t merges = 0;       // generations merged from changes and published
};

struct LiveStatus {
    LiveState state = LiveState::kLoading;
    uint64_t files = 0;         // ready: the generation's files
    uint64_t folders = 0;       // ready: its folders
    int64_t updated_unix = 0;   // ready: when it was last brought up to date (or a sweep found it so)
    uint64_t files_so_far = 0;  // building
    std::string why;            // unavailable
    FollowStatus follow;
};

struct LiveOptions {
    Scope scope;                        // what is indexed (system_scope())
    std::string snapshot;               // "" keeps no snapshot
    std::vector<std::string> desktops;  // always followed closely, with subfolders
    bool follow = true;                 // false: the first generation only
    // Folders without a mark are looked at this often (at most 60 s).
    unsigned sweep_period_ms = 30000;
    // Changes are gathered this long after the first before they are merged.
    unsigned gather_ms = 200;
    // A changed generation is saved at most this often (and at stop()).
    unsigned save_period_ms = 300000;
    // The user's limit of folder marks; 0: $TARVVOVAD_WATCH_LIMIT when set
    // (for tests), else the kernel's.
    uint64_t watch_limit = 0;
    // Tests: called on the follower's thread after each merge is published,
    // before the folders it brought are marked.
    std::function<void()> merged_for_tests;
    // Tests: called on the follower's thread after each read of events,
    // before they are noted.
    std::function<void()> events_read_for_tests;
};

class LiveIndex {
public:
    explicit LiveIndex(LiveOptions options);
    ~LiveIndex();  // stop()
    LiveIndex(const LiveIndex&) = delete;
    LiveIndex& operator=(const LiveIndex&) = delete;

    void start();
    void stop();
    GenerationPtr current() const;
    LiveStatus status() const;
    // A query of g (as current() gave it), its scan and its looks shared by
    // up to `threads` threads. On Linux the files in folders the follower
    // vouches for at this moment are handed out without a look of their
    // own; on Windows every path is looked at.
    Answer query(const GenerationPtr& g, std::string_view query, uint64_t max_results, unsigned threads) const;

    // For tests: while held, the follower reads no events, so that the
    // kernel's queue of them can overflow. Returns once the follower obeys.
    void hold_events_for_tests(bool hold);

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarv_index
