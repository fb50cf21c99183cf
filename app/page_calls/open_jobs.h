// What became of the openings the page asked for. The page's openFile and
// runSelected are answered at once ("queued"); each such call is one job
// with an id in its reply, and the page asks openStatus(id) until the job is
// done, so that an opening that failed reaches the user (which file, and in
// a few words why) instead of passing for one that worked. An opening that
// worked is only counted: what the started program does is its own affair.
//
// Jobs are written by the workers on the scheduler's threads and read by the
// page's handler on the UI thread, under one lock. The latest kKeptOpenJobs
// jobs are kept; the page asks about a job for a few seconds at most.
#pragma once

#include <cstdint>

#include "runtime/runtime.h"

namespace app {

inline constexpr int64_t kKeptOpenJobs = 32;

// A new job that will open `count` paths. Returns its id (1, 2, ...).
int64_t open_job_begin(int64_t count);

// One path of the job was handed to its opener: started, or not and why
// (reason: a string Value, borrowed).
void open_job_record(int64_t id, Value* path, bool started, Value* reason);

// Every path of the job has been handled.
void open_job_end(int64_t id);

// Page-callable openStatus(id): {"ok":true,"done":bool,"count":N,
// "started":N,"failed":[{"path":PATH,"reason":TEXT},...]}, or {"ok":false}
// for an id that is not (or no longer) known.
Value* open_status(Value* args_json);

}  // namespace app
