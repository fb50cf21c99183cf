#include "app/search/search_task.h"

#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

#include "app/program/globals.h"
#include "app/search/search.h"
#include "app/support.h"
#include "app/tasks/polled_task.h"
#include "runtime/handle.h"
#include "scheduler/scheduler.h"

namespace app {

namespace {

constexpr const char* kSource = "app/search_task.cpp";

// The task's start, status and worker count; its globals are the search
// task's (globals.h).
PolledTask g_task(search_task_lock, search_task_token, search_task_status, search_task_started_at);

// Beside the task globals, under search_task_lock: why the finished task
// failed (a text for the user), or null when it did not.
Value* g_task_error = nullptr;

using tarv::FrameScope;
using tarv::Ref;

Value* reply_base(bool ok, bool pending) {
    Ref d(dict_new());
    Ref ok_value(value_bool(ok));
    Ref pending_value(value_bool(pending));
    dset(d, "ok", ok_value);
    dset(d, "pending", pending_value);
    return d.release();
}

Value* stringify(Value* d) { return json_stringify(d); }

// The page of a reply: its items, the total, where it starts and where
// the next one would, whether there is more, and the scope.
void set_page(Value* d, Value* items, Value* total, Value* offset, Value* next_offset, bool more, Value* scope) {
    Ref more_value(value_bool(more));
    dset(d, "items", items);
    dset(d, "total", total);
    dset(d, "offset", offset);
    dset(d, "nextOffset", next_offset);
    dset(d, "hasMore", more_value);
    dset(d, "scope", scope);
}

// The members the pending, empty-query and timeout replies share: no
// items, a total of 0, no more pages, the scope, and the offset the page
// stays at.
void set_empty_page(Value* d, Value* scope, Value* offset) {
    Ref items(list_new());
    Ref zero(value_int(0));
    set_page(d, items, zero, offset, offset, false, scope);
}

// A reply that ends the search with a message for the user: "ok" false,
// "pending" false, the error, and an empty page.
Value* failure_reply(Value* message, Value* scope) {
    Ref d(reply_base(false, false));
    dset(d, "error", message);
    Ref zero(value_int(0));
    set_empty_page(d, scope, zero);
    return stringify(d);
}

}  // namespace

Value* pending_payload(Value* scope, Value* offset) {
    FrameScope f(kSource, "pending_payload", {scope, offset});
    f.line(__LINE__);
    // No result holds more than max_results paths: an offset beyond that
    // (1e18 reads as such a number) comes back as the end of the largest
    // result, never as a number the page could not page to.
    Ref shown = Ref::borrow(offset);
    if (value_as_i64(offset) > value_as_i64(max_results)) shown = Ref::borrow(max_results);
    f.line(__LINE__);
    Ref d(reply_base(true, true));
    set_empty_page(d, scope, shown);
    f.line(__LINE__);
    return stringify(d);
}

Value* start_search_task(Value* query, Value* scope, Value* token) {
    FrameScope f(kSource, "start_search_task", {query, scope, token});
    f.line(__LINE__);
    Ref key(search_key(query, scope));
    Ref now(app_now_ms());
    auto cancel = std::make_shared<ExecCancel>();
    std::shared_ptr<ExecCancel> previous;
    {
        ReleasedAfterLock replaced;
        PathStorePtr old_paths = PathStore::empty();  // freed after the lock
        std::lock_guard<std::mutex> hold(search_task_lock);
        // The task being superseded can never be stored: end its child
        // process now so that it does not hold a worker thread.
        previous = std::exchange(search_task_cancel, cancel);
        if (previous) exec_cancel(previous.get());
        f.line(__LINE__);
        replaced.swap(search_task_key, Ref::borrow(key).release());
        f.line(__LINE__);
        g_task.start(replaced, Ref::borrow(token).release(), now);
        f.line(__LINE__);
        old_paths.swap(search_task_paths);
        f.line(__LINE__);
        replaced.swap(search_task_limited, value_bool(false));
        replaced.swap(search_task_unreadable, value_int(0));
        replaced.swap(search_task_source, value_string("walk"));
        replaced.swap(g_task_error, nullptr);
    }
    f.line(__LINE__);
    // The worker receives the very key Value now held by search_task_key;
    // that identity tells it, when it begins, whether it is still current.
    Value* args[4] = {key, query, scope, token};
    coroutine_spawn(fn_search_task_worker, args, 4);
    return value_null();
}

Value* search_task_worker(Value* key, Value* query, Value* scope, Value* token) {
    PolledTask::Worker counted(g_task);
    FrameScope f(kSource, "search_task_worker", {key, query, scope, token});
    f.line(__LINE__);
    std::shared_ptr<ExecCancel> cancel;
    {
        std::lock_guard<std::mutex> hold(search_task_lock);
        if (search_task_key == key) cancel = search_task_cancel;
    }
    // Superseded before it began: its capture has already been ended.
    if (!cancel) return value_null();
    f.line(__LINE__);
    bool ended = false;
    StoredResult result = get_stored_search_result(query, scope, cancel.get(), &ended);
    if (ended) return value_null();
    f.line(__LINE__);
    Value* failure = result.error.release();
    {
        ReleasedAfterLock replaced;
        PathStorePtr paths = std::move(result.paths);  // after the swap: the old store, freed after the lock
        std::lock_guard<std::mutex> hold(search_task_lock);
        f.line(__LINE__);
        if (!equals(search_task_key, key) || !g_task.is_current(token)) {
            value_release(failure);
            return value_null();
        }
        f.line(__LINE__);
        search_task_paths.swap(paths);
        f.line(__LINE__);
        replaced.swap(search_task_limited, value_bool(result.limited));
        replaced.swap(search_task_unreadable, value_int(result.unreadable));
        replaced.swap(search_task_source, value_string(result.source.c_str()));
        replaced.swap(g_task_error, failure);
        f.line(__LINE__);
        g_task.finish(replaced);
    }
    return value_null();
}

Value* search_files_handler(Value* args_json) {
    FrameScope f(kSource, "search_files_handler", {args_json});
    f.line(__LINE__);
    Ref args(json_parse(args_json));
    f.line(__LINE__);
    Ref query = text("");
    Ref scope = text("desktop");
    Ref offset(value_int(0));
    Ref limit = Ref::borrow(page_size_max);
    Ref token(value_int(0));
    f.line(__LINE__);
    if (Ref x = page_argument(args, 0)) query = trimmed_text(x);
    f.line(__LINE__);
    if (Ref x = page_argument(args, 1)) {
        Ref t(trimmed_text(x));
        scope = string_lower(t);
    }
    f.line(__LINE__);
    if (Ref x = page_argument(args, 2)) offset = int_of(x);
    if (Ref x = page_argument(args, 3)) limit = int_of(x);
    if (Ref x = page_argument(args, 4)) token = int_of(x);
    f.line(__LINE__);
    if (value_as_i64(limit) <= 0) limit = Ref::borrow(page_size_max);
    f.line(__LINE__);
    if (value_as_i64(offset) < 0) offset = value_int(0);
    f.line(__LINE__);
    if (is_empty_text(query)) {
        Ref d(reply_base(true, false));
        Ref first(value_int(0));
        set_empty_page(d, scope, first);
        return stringify(d);
    }
    f.line(__LINE__);
    if (!equals_text(scope, "desktop") && !equals_text(scope, "system")) scope = text("desktop");
    f.line(__LINE__);
    // A query too long for the search's command line is refused before any
    // task: it could only fail there.
    Ref too_long(query_length_error(query));
    if (value_is_string(too_long)) return failure_reply(too_long, scope);
    f.line(__LINE__);
    Ref key(search_key(query, scope));
    f.line(__LINE__);
    Ref current_key = Ref(global_read(search_task_lock, search_task_key));
    Ref current_token = Ref(global_read(search_task_lock, search_task_token));
    int64_t token_n = value_as_i64(token);
    bool new_generation = token_n != 0 && value_as_i64(offset) == 0 && token_n != value_as_i64(current_token);
    if (!equals(key, current_key) || new_generation) {
        f.line(__LINE__);
        Ref started(start_search_task(query, scope, token));
        f.line(__LINE__);
        return pending_payload(scope, offset);
    }
    f.line(__LINE__);
    // A running search may take its scope's time budget and 15 s more.
    bool system = equals_text(scope, "system");
    int64_t allowed = value_as_i64(system ? system_timeout_ms : desktop_timeout_ms) + 15000;
    Ref now(app_now_ms());
    f.line(__LINE__);
    // One look at the task under its lock: the status with the paths and
    // flag stored before it.
    PolledTask::Seen seen;
    PathStorePtr paths;
    Ref task_limited;
    Ref task_unreadable;
    Ref task_source;
    Ref task_error;
    {
        std::lock_guard<std::mutex> hold(search_task_lock);
        seen = g_task.look(now, allowed);
        paths = search_task_paths;
        task_limited = Ref::borrow(search_task_limited);
        task_unreadable = Ref::borrow(search_task_unreadable);
        task_source = Ref::borrow(search_task_source);
        if (g_task_error) task_error = Ref::borrow(g_task_error);
    }
    if (seen == PolledTask::Seen::overdue) {
        f.line(__LINE__);
        Ref message = text("搜索任务超时，请重试。");
        return failure_reply(message, scope);
    }
    f.line(__LINE__);
    if (seen == PolledTask::Seen::running) return pending_payload(scope, offset);
    f.line(__LINE__);
    if (task_error) return failure_reply(task_error, scope);
    f.line(__LINE__);
    Ref truth(value_bool(true));
    bool limited = equals(task_limited, truth);
    const int64_t total = paths->size();
    Ref total_value(value_int(total));
    f.line(__LINE__);
    int64_t from = value_as_i64(offset);
    if (from > total) from = total;
    f.line(__LINE__);
    // end = offset + limit, at most total (written so that a huge limit
    // cannot overflow).
    int64_t lim = value_as_i64(limit);
    int64_t end = lim > total - from ? total : from + lim;
    f.line(__LINE__);
    Ref items(list_new());
    for (int64_t i = from; i < end; ++i) {
        f.line(__LINE__);
        Ref item(dict_new());
        Ref path(paths->text_at(i));
        dset(item, "pathEncoded", path);
        Ref kept(list_append(items, item));
    }
    f.line(__LINE__);
    Ref d(reply_base(true, false));
    Ref from_value(value_int(from));
    Ref end_value(value_int(end));
    Ref limited_reply(value_bool(limited || total >= value_as_i64(max_results)));
    set_page(d, items, total_value, from_value, end_value, end < total, scope);
    dset(d, "limited", limited_reply);
    dset(d, "unreadable", task_unreadable);
    dset(d, "source", task_source);
    return stringify(d);
}

void wait_for_search_task(int64_t ms) {
    std::unique_lock<std::mutex> hold(search_task_lock);
    g_task.wait_until_done(hold, ms);
}

void cancel_current_search_task() {
    std::lock_guard<std::mutex> hold(search_task_lock);
    if (search_task_cancel) exec_cancel(search_task_cancel.get());
}

void set_search_task_state_for_tests(const SearchTaskState& state) {
    ReleasedAfterLock replaced;
    PathStorePtr paths = PathStore::from_list(state.paths);  // after the swap: the old store
    std::lock_guard<std::mutex> hold(search_task_lock);
    search_task_cancel = std::make_shared<ExecCancel>();
    replaced.swap(search_task_key, Ref::borrow(state.key).release());
    replaced.swap(search_task_token, value_int(state.token));
    replaced.swap(search_task_status, value_string(state.status));
    search_task_paths.swap(paths);
    replaced.swap(search_task_limited, value_bool(state.limited));
    replaced.swap(search_task_unreadable, value_int(state.unreadable));
    replaced.swap(search_task_started_at, value_int(state.started_at));
    replaced.swap(g_task_error, nullptr);
}

SearchTaskState read_search_task_state_for_tests() {
    std::lock_guard<std::mutex> hold(search_task_lock);
    SearchTaskState s{};
    s.key = Ref::borrow(search_task_key).release();
    s.token = value_as_i64(search_task_token);
    s.status = equals_text(search_task_status, "idle")      ? "idle"
               : equals_text(search_task_status, "running") ? "running"
               : equals_text(search_task_status, "done")    ? "done"
                                                            : "?";
    s.paths = search_task_paths->to_list();
    s.limited = value_truthy(search_task_limited);
    s.unreadable = value_as_i64(search_task_unreadable);
    s.started_at = value_as_i64(search_task_started_at);
    return s;
}

std::string read_search_task_error_for_tests() {
    std::lock_guard<std::mutex> hold(search_task_lock);
    if (!g_task_error) return "";
    char* message = value_to_cstr(g_task_error);
    std::string out = message ? message : "";
    std::free(message);
    return out;
}

}  // namespace app

namespace app {

int64_t search_workers_finished_for_tests() { return g_task.workers_finished(); }

}  // namespace app
