/*
 * Worker threads publish generations through this code and callers read them under one mutex,
 * which is held for brief field updates and copies but not while a generation is loaded, built or
 * written to disk.
 */
#include "index/live_core.h"

#include <ctime>
#include <utility>

namespace tarv_index {

void LiveCore::publish(GenerationPtr g, bool changed) {
    std::lock_guard<std::mutex> hold(mu);
    current = std::move(g);
    // An unsaved change stays marked even when a later generation is published with changed false.
    dirty = dirty || changed;
    status.state = LiveState::kReady;
    status.files = current->files();
    status.folders = current->folders();
    status.updated_unix = int64_t(time(nullptr));
}

void LiveCore::set_state(LiveState s, std::string why) {
    std::lock_guard<std::mutex> hold(mu);
    status.state = s;
    status.why = std::move(why);
}

GenerationPtr LiveCore::newest() const {
    std::lock_guard<std::mutex> hold(mu);
    return current;
}

LiveStatus LiveCore::status_now() const {
    std::lock_guard<std::mutex> hold(mu);
    LiveStatus s = status;
    // The build counts in an atomic outside the lock; relaxed order is enough, as no other data is
    // read on the strength of the count.
    if (s.state == LiveState::kBuilding) s.files_so_far = files_so_far.load(std::memory_order_relaxed);
    return s;
}

void LiveCore::first_generation() {
    BuildOptions build;
    build.files_so_far = &files_so_far;
    if (!options.snapshot.empty()) {
        if (GenerationPtr saved = Generation::load(options.snapshot, options.scope)) {
            GenerationPtr now = Generation::catch_up(*saved, options.scope, build);
            // If the catch-up read 0 folders, dirty stays false and the next save_if_changed()
            // writes nothing.
            publish(now, now->folders_read() > 0);
            return;
        }
    }
    set_state(LiveState::kBuilding);
    publish(Generation::build(options.scope, build), true);
}

void LiveCore::save_if_changed() {
    GenerationPtr g;
    {
        std::lock_guard<std::mutex> hold(mu);
        if (!dirty || !current || options.snapshot.empty()) return;
        g = current;
        // Cleared before the write, not after: a generation published during the save sets it
        // again and is not lost to the next save.
        dirty = false;
    }
    if (!g->save(options.snapshot)) {
        std::lock_guard<std::mutex> hold(mu);
        dirty = true;
    }
}

}  // namespace tarv_index
