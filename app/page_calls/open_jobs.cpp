#include "app/page_calls/open_jobs.h"

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "app/support.h"
#include "runtime/handle.h"

namespace app {

namespace {

using tarv::FrameScope;
using tarv::Ref;

constexpr const char* kSource = "app/page_calls/open_jobs.cpp";

struct Failure {
    std::string path;
    std::string reason;
};

struct OpenJob {
    int64_t id = 0;
    int64_t count = 0;
    int64_t started = 0;
    bool done = false;
    std::vector<Failure> failed;
};

std::mutex g_lock;
int64_t g_last_id = 0;
std::deque<OpenJob> g_jobs;  // oldest first, at most kKeptOpenJobs

OpenJob* find_job(int64_t id) {
    for (OpenJob& job : g_jobs)
        if (job.id == id) return &job;
    return nullptr;
}

}  // namespace

int64_t open_job_begin(int64_t count) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (int64_t(g_jobs.size()) >= kKeptOpenJobs) g_jobs.pop_front();
    OpenJob job;
    job.id = ++g_last_id;
    job.count = count;
    g_jobs.push_back(std::move(job));
    return g_last_id;
}

void open_job_record(int64_t id, Value* path, bool started, Value* reason) {
    // The texts are copied before the lock is taken.
    std::string path_text = started ? std::string() : text_of(path);
    std::string reason_text = started ? std::string() : text_of(reason);
    std::lock_guard<std::mutex> hold(g_lock);
    OpenJob* job = find_job(id);
    if (!job) return;
    if (started) {
        ++job->started;
    } else {
        job->failed.push_back({std::move(path_text), std::move(reason_text)});
    }
}

void open_job_end(int64_t id) {
    std::lock_guard<std::mutex> hold(g_lock);
    if (OpenJob* job = find_job(id)) job->done = true;
}

Value* open_status(Value* args_json) {
    FrameScope f(kSource, "open_status", {args_json});
    f.line(__LINE__);
    Ref args(json_parse(args_json));
    Ref first = page_argument(args, 0);
    const int64_t id = first && value_is_int(first) ? value_as_i64(first) : 0;
    OpenJob copy;
    {
        std::lock_guard<std::mutex> hold(g_lock);
        OpenJob* job = id > 0 ? find_job(id) : nullptr;
        if (job) copy = *job;
    }
    f.line(__LINE__);
    if (copy.id == 0) {
        Ref reply(reply_ok(false));
        return json_stringify(reply);
    }
    Ref reply(reply_ok(true));
    Ref done(value_bool(copy.done));
    Ref count(value_int(copy.count));
    Ref started(value_int(copy.started));
    Ref failed(list_new());
    for (const Failure& failure : copy.failed) {
        Ref entry(dict_new());
        Ref path(value_string_n(failure.path.data(), failure.path.size()));
        Ref reason(value_string_n(failure.reason.data(), failure.reason.size()));
        dset(entry, "path", path);
        dset(entry, "reason", reason);
        Ref ignored(list_append(failed, entry));
    }
    dset(reply, "done", done);
    dset(reply, "count", count);
    dset(reply, "started", started);
    dset(reply, "failed", failed);
    return json_stringify(reply);
}

}  // namespace app
