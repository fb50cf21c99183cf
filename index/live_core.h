// What the live index keeps on both platforms (live_posix.cpp,
// live_win32.cpp): the newest generation and the state under one lock,
// whether the generation changed since it was loaded or saved, the first
// generation (the snapshot caught up, else a build) and the save.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

#include "index/live.h"

namespace tarv_index {

struct LiveCore {
    LiveOptions options;
    std::atomic<uint64_t> files_so_far{0};
    mutable std::mutex mu;  // guards what follows
    GenerationPtr current;
    LiveStatus status;
    bool dirty = false;  // changed since loaded or saved

    // g becomes the newest generation; the state ready, up to date now.
    void publish(GenerationPtr g, bool changed);
    void set_state(LiveState s, std::string why = {});
    GenerationPtr newest() const;
    // The state as status() tells it: a build's count as it stands.
    LiveStatus status_now() const;
    // The snapshot caught up when there is a sound one, else a build, at
    // the calling thread's priority; published.
    void first_generation();
    // Saves the newest generation when it changed since the last save.
    void save_if_changed();
};

}  // namespace tarv_index
