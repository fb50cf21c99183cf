// The live index: one process's index of the system scope, from the
// snapshot or a first build to a generation kept fresh while it runs.
//
// Contract:
// - start() returns at once; the work runs on threads of its own at idle
//   CPU and I/O priority: load the snapshot and catch it up by folder
//   modification times when there is a sound one, else build; then follow
//   the disk's changes until stop().
// - current() is the newest generation, null until the first is ready. A
//   query holds what current() gave it for as long as it runs; newer
//   generations are published beside it and never wait for a query.
// - status() may be called from any thread at any time.
// - stop() ends the threads and saves the snapshot when the generation
//   changed since it was loaded or last saved.
#pragma once

#include <cstdint>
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

struct LiveStatus {
    LiveState state = LiveState::kLoading;
    uint64_t files = 0;         // ready: the generation's files
    uint64_t folders = 0;       // ready: its folders
    int64_t updated_unix = 0;   // ready: when it was last brought up to date
    uint64_t files_so_far = 0;  // building
    std::string why;            // unavailable
};

struct LiveOptions {
    Scope scope;                        // what is indexed (system_scope())
    std::string snapshot;               // "" keeps no snapshot
    std::vector<std::string> desktops;  // always followed closely, with subfolders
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

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarv_index
