#include "app/update/update_check.h"

#include <mutex>

#include "app/command_line/command_line.h"
#include "app/program/globals.h"
#include "app/support.h"
#include "app/tasks/polled_task.h"
#include "app/update/versions.h"
#include "runtime/handle.h"
#include "scheduler/scheduler.h"

namespace app {

namespace {

constexpr const char* kSource = "app/update_check.cpp";
// A check still running this long after its start is reported as timed out.
constexpr int64_t kCheckTimeoutMs = 150000;

using tarv::FrameScope;
using tarv::Ref;
using tarv::TryScope;

// The check's start, status and worker count; its globals are the update
// task's (globals.h).
PolledTask g_task(update_task_lock, update_task_token, update_task_status, update_task_started_at);

// lower(trim(text of v)), or fallback when that is empty.
Value* normalized_word(Value* v, const char* fallback) {
    Ref t(trimmed_text(v));
    Ref lower(string_lower(t));
    if (is_empty_text(lower)) return value_string(fallback);
    return lower.release();
}

bool is_dict(Value* v) {
    Ref name(value_type_name(v));
    return equals_text(name, "dict");
}

bool has_key(Value* d, const char* key) {
    Ref k(value_string(key));
    Ref yes(dict_has(d, k));
    return value_truthy(yes);
}

void set_bool(Value* d, const char* key, bool b) {
    Ref v(value_bool(b));
    dset(d, key, v);
}

void set_text(Value* d, const char* key, const char* s) {
    Ref v(value_string(s));
    dset(d, key, v);
}

// {"ok": false, "error": message} as JSON text.
Value* failure_text(const char* message) {
    Ref d(dict_new());
    set_bool(d, "ok", false);
    set_text(d, "error", message);
    return json_stringify(d);
}

}  // namespace

Value* fetch_command(Value* url, Value* timeout) {
    FrameScope f(kSource, "fetch_command", {url, timeout});
    f.line(__LINE__);
    Ref seconds(value_to_string(timeout));
    return desktop_helper_command("fetch", url, seconds);
}

Value* fetch_url_text(Value* url, Value* timeout) {
    FrameScope f(kSource, "fetch_url_text", {url, timeout});
    f.line(__LINE__);
    Ref u(trimmed_text(url));
    if (is_empty_text(u)) return value_string("");
    f.line(__LINE__);
    Ref seconds = Ref::borrow(timeout);
    Ref zero(value_int(0));
    Ref not_positive(value_le(seconds, zero));
    if (value_truthy(not_positive)) seconds = value_int(10);
    f.line(__LINE__);
    Ref command(fetch_command(u, seconds));
    f.line(__LINE__);
    Ref out(exec_capture(command));
    // The update information is a few hundred bytes. A larger answer is
    // not it, and reading it as JSON could take far more memory than its
    // size: treat it as no answer before anything parses it.
    f.line(__LINE__);
    if (static_cast<int64_t>(string_length(out)) > kMaxFetchedTextBytes) return value_string("");
    return out.release();
}

Value* fetch_remote_update_info() {
    FrameScope f(kSource, "fetch_remote_update_info");
    f.line(__LINE__);
    Ref now(app_now_ms());
    Ref stamp(value_to_string(now));
    f.line(__LINE__);
    Ref info(dict_new());
    set_text(info, "version", "");
    dset(info, "download_url", download_url);
    // One stamp for both requests, so that no cache answers either of them
    // with an old copy.
    // The addresses are held while they are added to: the runtime grows a
    // string in place when the left operand's only reference is the
    // caller's, and a global's only reference is the program's.
    f.line(__LINE__);
    Ref query = text("?t=");
    query = value_add(query, stamp);
    Ref info_address = Ref::borrow(site_page_url);
    info_address = value_add(info_address, query);
    Ref file_address = Ref::borrow(version_url);
    file_address = value_add(file_address, query);
    Ref twelve(value_int(12));
    f.line(__LINE__);
    Ref fetched(fetch_url_text(info_address, twelve));
    Ref answer(trimmed_text(fetched));
    f.line(__LINE__);
    if (!is_empty_text(answer)) {
        TryScope attempt;
        f.line(__LINE__);
        Ref data(json_parse(answer));
        f.line(__LINE__);
        if (data.get() != nullptr && is_dict(data)) {
            f.line(__LINE__);
            if (has_key(data, "version")) {
                Ref v = dget(data, "version");
                Ref version(normalize_version_text(v));
                dset(info, "version", version);
            }
            f.line(__LINE__);
            if (has_key(data, "download_url")) {
                Ref d = dget(data, "download_url");
                Ref address(trimmed_text(d));
                if (!is_empty_text(address)) dset(info, "download_url", address);
            }
        }
    }
    f.line(__LINE__);
    Ref version = dget(info, "version");
    Ref version_trimmed(trimmed_text(version));
    if (is_empty_text(version_trimmed)) {
        f.line(__LINE__);
        Ref file_text(fetch_url_text(file_address, twelve));
        Ref from_file(normalize_version_text(file_text));
        dset(info, "version", from_file);
    }
    f.line(__LINE__);
    return info.release();
}

Value* read_local_version() {
    FrameScope f(kSource, "read_local_version");
    f.line(__LINE__);
    Ref v(normalize_version_text(build_version));
    f.line(__LINE__);
    if (!is_empty_text(v)) return v.release();
    f.line(__LINE__);
    return Ref::borrow(fallback_version).release();
}

Value* check_for_update_sync(Value* mode) {
    FrameScope f(kSource, "check_for_update_sync", {mode});
    f.line(__LINE__);
    Ref m(normalized_word(mode, "manual"));
    f.line(__LINE__);
    const bool silent = equals_text(m, "silent") || equals_text(m, "auto");
    f.line(__LINE__);
    Ref local_read(read_local_version());
    Ref local(normalize_version_text(local_read));
    f.line(__LINE__);
    Ref info(fetch_remote_update_info());
    f.line(__LINE__);
    Ref remote_value = dget(info, "version");
    Ref remote(normalize_version_text(remote_value));
    f.line(__LINE__);
    if (is_empty_text(remote)) {
        return failure_text(silent ? "silent" : "更新服务器暂时不可用，请稍后重试。");
    }
    f.line(__LINE__);
    Ref lv(version_number(local));
    Ref rv(version_number(remote));
    f.line(__LINE__);
    Ref offered = dget(info, "download_url");
    Ref download(trimmed_text(offered));
    if (is_empty_text(download)) download = Ref::borrow(download_url);
    f.line(__LINE__);
    Ref d(dict_new());
    set_bool(d, "ok", true);
    Ref not_newer(value_le(rv, lv));
    if (value_truthy(not_newer)) {
        f.line(__LINE__);
        set_bool(d, "updateAvailable", false);
        dset(d, "localVersion", local);
        dset(d, "remoteVersion", remote);
        set_text(d, "message", "当前已是最新版本。");
        return json_stringify(d);
    }
    f.line(__LINE__);
    set_bool(d, "updateAvailable", true);
    dset(d, "localVersion", local);
    dset(d, "remoteVersion", remote);
    dset(d, "downloadUrl", download);
    dset(d, "siteUrl", site_url);
    set_text(d, "message", "检测到新版本，是否下载并安装？");
    return json_stringify(d);
}

Value* update_task_worker(Value* token, Value* mode) {
    PolledTask::Worker counted(g_task);
    FrameScope f(kSource, "update_task_worker", {token, mode});
    f.line(__LINE__);
    Ref result(check_for_update_sync(mode));
    {
        ReleasedAfterLock replaced;
        std::lock_guard<std::mutex> hold(update_task_lock);
        // A newer check has started since: its own worker reports.
        f.line(__LINE__);
        if (!g_task.is_current(token) || !equals(mode, update_task_mode)) return value_null();
        // The result before the status: a poll that sees "done" finds it.
        f.line(__LINE__);
        replaced.swap(update_task_result, Ref::borrow(result).release());
        f.line(__LINE__);
        g_task.finish(replaced);
    }
    return value_null();
}

Value* check_for_update(Value* args_json) {
    FrameScope f(kSource, "check_for_update", {args_json});
    f.line(__LINE__);
    Ref mode = text("manual");
    Ref action = text("start");
    Ref token(value_int(0));
    f.line(__LINE__);
    Ref args(json_parse(args_json));
    if (Ref x = page_argument(args, 0)) mode = normalized_word(x, "manual");
    f.line(__LINE__);
    if (Ref x = page_argument(args, 1)) action = normalized_word(x, "start");
    if (Ref x = page_argument(args, 2)) token = int_of(x);

    f.line(__LINE__);
    if (equals_text(action, "start")) {
        f.line(__LINE__);
        Ref now(app_now_ms());
        Ref started;
        {
            ReleasedAfterLock replaced;
            std::lock_guard<std::mutex> hold(update_task_lock);
            f.line(__LINE__);
            Ref one(value_int(1));
            g_task.start(replaced, value_add(update_task_token, one), now);
            f.line(__LINE__);
            replaced.swap(update_task_mode, Ref::borrow(mode).release());
            f.line(__LINE__);
            replaced.swap(update_task_result, value_string(""));
            started = Ref::borrow(update_task_token);
        }
        f.line(__LINE__);
        Value* spawn_args[2] = {started, mode};
        coroutine_spawn(fn_update_task_worker, spawn_args, 2);
        f.line(__LINE__);
        Ref d(dict_new());
        set_bool(d, "ok", true);
        set_bool(d, "pending", true);
        dset(d, "token", started);
        return json_stringify(d);
    }

    f.line(__LINE__);
    if (equals_text(action, "poll")) {
        // The time-out result is made before the lock is taken; it is
        // stored only when this poll finds the check overdue.
        f.line(__LINE__);
        Ref timed_out(failure_text("检查更新超时，请稍后重试。"));
        Ref now(app_now_ms());
        enum class Seen { stale, pending, result, failed } seen;
        Ref stored;
        {
            ReleasedAfterLock replaced;
            std::lock_guard<std::mutex> hold(update_task_lock);
            // A poll without a token follows the latest check.
            f.line(__LINE__);
            if (value_as_i64(token) <= 0) token = Ref::borrow(update_task_token);
            f.line(__LINE__);
            if (!g_task.is_current(token)) {
                seen = Seen::stale;
            } else {
                f.line(__LINE__);
                PolledTask::Seen task = g_task.look(now, kCheckTimeoutMs);
                if (task == PolledTask::Seen::overdue) {
                    // Stored once; later polls return the same text until
                    // the worker's late result replaces it.
                    f.line(__LINE__);
                    replaced.swap(update_task_result, Ref::borrow(timed_out).release());
                    g_task.finish(replaced);
                    task = PolledTask::Seen::done;
                }
                f.line(__LINE__);
                if (task == PolledTask::Seen::running) {
                    seen = Seen::pending;
                } else if (task == PolledTask::Seen::done) {
                    f.line(__LINE__);
                    stored = trimmed_text(update_task_result);
                    seen = is_empty_text(stored) ? Seen::failed : Seen::result;
                } else {
                    seen = Seen::failed;
                }
            }
        }
        f.line(__LINE__);
        switch (seen) {
            case Seen::stale: {
                Ref d(dict_new());
                set_bool(d, "ok", false);
                set_bool(d, "pending", false);
                set_text(d, "error", "stale");
                return json_stringify(d);
            }
            case Seen::pending: {
                Ref d(dict_new());
                set_bool(d, "ok", true);
                set_bool(d, "pending", true);
                dset(d, "token", token);
                return json_stringify(d);
            }
            case Seen::result:
                return stored.release();
            case Seen::failed:
                break;
        }
        f.line(__LINE__);
        return failure_text("检查更新失败。");
    }

    // Neither start nor poll: the result at once, on this thread; the
    // task is not touched.
    f.line(__LINE__);
    return check_for_update_sync(mode);
}

int64_t update_workers_finished_for_tests() { return g_task.workers_finished(); }

}  // namespace app
