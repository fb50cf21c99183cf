#include "app/page_calls/opening.h"

#include "app/command_line/command_line.h"
#include "app/page_calls/open_jobs.h"
#include "app/page_calls/path_arguments.h"
#include "app/program/globals.h"
#include "app/support.h"
#include "runtime/handle.h"
#include "scheduler/scheduler.h"
#include "text/command_text.h"

#ifndef TARV_CONTACT_URL
#error "TARV_CONTACT_URL must be set by the build (the contact page's address)"
#endif

namespace app {

namespace {

constexpr const char* kSource = "app/opening.cpp";

using tarv::FrameScope;
using tarv::Ref;
using tarv::TryScope;

// Whether text starts with http:// or https://, letter case ignored: the
// rule the helpers apply themselves.
bool is_web_address(Value* text_value) { return tarv_text::is_web_address(text_of(text_value)); }

// The longest reason passed on to the page, in bytes: a few words fit, a
// flood of output does not.
constexpr size_t kMaxReasonBytes = 240;

// The opener's last non-blank line of output, cut to kMaxReasonBytes at a
// character's boundary; empty when it wrote none.
std::string last_line(const std::string& out) {
    size_t end = out.size();
    while (end > 0) {
        while (end > 0 && (out[end - 1] == '\n' || out[end - 1] == '\r' || out[end - 1] == ' ')) --end;
        size_t begin = out.rfind('\n', end == 0 ? 0 : end - 1);
        begin = begin == std::string::npos ? 0 : begin + 1;
        if (end > begin) {
            std::string line = out.substr(begin, end - begin);
            if (line.size() > kMaxReasonBytes) {
                size_t cut = kMaxReasonBytes;
                while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
                line.resize(cut);
            }
            return line;
        }
        end = begin;
    }
    return std::string();
}

// Why an opening failed when the opener said nothing itself.
std::string reason_of(const ExecOutcome& outcome) {
    if (!outcome.started) return "无法启动打开程序";
    if (outcome.exit_code < 0) return "打开程序意外结束";
    return "打开程序失败（退出代码 " + std::to_string(outcome.exit_code) + "）";
}

}  // namespace

OpenOutcome open_with_reason(Value* path) {
    FrameScope f(kSource, "open_with_reason", {path});
    f.line(__LINE__);
    OpenOutcome result;
    Ref t(trimmed_text(path));
    if (is_empty_text(t)) {
        result.reason = text("");
        return result;
    }
    f.line(__LINE__);
    Ref command(open_path_command(t));
    ExecOutcome outcome;
    Ref out(value_string(""));
    {
        TryScope attempt;
        out = Ref(exec_capture_with(command, nullptr, &outcome));
    }
    f.line(__LINE__);
    result.started = outcome.started && outcome.exit_code == 0;
    if (result.started) {
        result.reason = text("");
        return result;
    }
    // The opener tells why on its standard output, one line.
    std::string reason = last_line(text_of(out));
    if (reason.empty()) reason = reason_of(outcome);
    result.reason = Ref(value_string_n(reason.data(), reason.size()));
    return result;
}

Value* open_path_command(Value* text_value) {
    FrameScope f(kSource, "open_path_command", {text_value});
    // The helper gets the text exactly; the interpreter's quoting keeps it
    // one word.
    f.line(__LINE__);
    return desktop_helper_command("open", text_value);
}

Value* open_url_command(Value* text_value) {
    FrameScope f(kSource, "open_url_command", {text_value});
    f.line(__LINE__);
    return desktop_helper_command("open-url", text_value);
}

Value* open_path(Value* path) {
    FrameScope f(kSource, "open_path", {path});
    f.line(__LINE__);
    return value_bool(open_with_reason(path).started);
}

Value* open_file_worker(Value* path, Value* job) {
    FrameScope f(kSource, "open_file_worker", {path, job});
    f.line(__LINE__);
    OpenOutcome outcome = open_with_reason(path);
    f.line(__LINE__);
    open_job_record(value_as_i64(job), path, outcome.started, outcome.reason);
    open_job_end(value_as_i64(job));
    return value_null();
}

Value* open_url_in_browser(Value* url) {
    FrameScope f(kSource, "open_url_in_browser", {url});
    // Only web addresses are handed on: an address from the update server
    // or the page can never name a local program.
    f.line(__LINE__);
    return run_trimmed(url, open_url_command, is_web_address);
}

Value* open_file(Value* args_json) {
    FrameScope f(kSource, "open_file", {args_json});
    f.line(__LINE__);
    PathArgument arg = read_path_argument(args_json);
    if (arg.error) {
        Ref reply(reply_refused(arg.error));
        return json_stringify(reply);
    }
    f.line(__LINE__);
    if (is_empty_text(arg.text)) {
        Ref reply(reply_ok(false));
        return json_stringify(reply);
    }
    f.line(__LINE__);
    Ref job(value_int(open_job_begin(1)));
    Value* spawn_args[2] = {arg.text, job};
    coroutine_spawn(fn_open_file_worker, spawn_args, 2);
    f.line(__LINE__);
    Ref reply(reply_ok(true));
    Ref yes(value_bool(true));
    dset(reply, "queued", yes);
    dset(reply, "job", job);
    return json_stringify(reply);
}

Value* run_selected_worker(Value* paths, Value* job) {
    FrameScope f(kSource, "run_selected_worker", {paths, job});
    f.line(__LINE__);
    Ref count(value_len(paths));
    const int64_t n = value_as_i64(count);
    Ref pause(value_int(10));
    for (int64_t i = 0; i < n; ++i) {
        // Strictly one after another: each opener has ended before the
        // next starts.
        f.line(__LINE__);
        Ref item(value_index_get_at(paths, i));
        Ref item_text(value_to_string(item));
        OpenOutcome outcome = open_with_reason(item_text);
        open_job_record(value_as_i64(job), item_text, outcome.started, outcome.reason);
        f.line(__LINE__);
        sleep_ms(pause);
    }
    f.line(__LINE__);
    open_job_end(value_as_i64(job));
    return value_null();
}

Value* run_selected(Value* args_json) {
    FrameScope f(kSource, "run_selected", {args_json});
    f.line(__LINE__);
    PathListArgument arg = read_path_list_argument(args_json);
    Ref zero(value_int(0));
    f.line(__LINE__);
    if (arg.error) {
        Ref reply(reply_refused(arg.error));
        dset(reply, "count", zero);
        return json_stringify(reply);
    }
    f.line(__LINE__);
    Ref path_count(value_len(arg.paths));
    if (value_as_i64(path_count) == 0) {
        Ref reply(reply_ok(false));
        dset(reply, "count", zero);
        return json_stringify(reply);
    }
    f.line(__LINE__);
    Ref job(value_int(open_job_begin(value_as_i64(path_count))));
    Value* spawn_args[2] = {arg.paths, job};
    coroutine_spawn(fn_run_selected_worker, spawn_args, 2);
    f.line(__LINE__);
    Ref reply(reply_ok(true));
    Ref yes(value_bool(true));
    dset(reply, "count", path_count);
    dset(reply, "queued", yes);
    dset(reply, "job", job);
    return json_stringify(reply);
}

Value* open_contact_worker() {
    FrameScope f(kSource, "open_contact_worker");
    f.line(__LINE__);
    Ref contact = text(TARV_CONTACT_URL);
    Ref ignored(open_url_in_browser(contact));
    f.line(__LINE__);
    return value_null();
}

Value* open_contact(Value* args_json) {
    FrameScope f(kSource, "open_contact", {args_json});
    f.line(__LINE__);
    coroutine_spawn(fn_open_contact_worker, nullptr, 0);
    f.line(__LINE__);
    Ref reply(reply_ok(true));
    return json_stringify(reply);
}

Value* open_update_download_worker(Value* download, Value* site) {
    FrameScope f(kSource, "open_update_download_worker", {download, site});
    f.line(__LINE__);
    Ref d(trimmed_text(download));
    if (is_empty_text(d)) d = Ref::borrow(download_url);
    f.line(__LINE__);
    Ref s(trimmed_text(site));
    if (is_empty_text(s)) s = Ref::borrow(site_url);
    // The download first, the site 120 ms after the first opener ended, so
    // that the browser receives the two pages in this order.
    f.line(__LINE__);
    { Ref ignored(open_url_in_browser(d)); }
    f.line(__LINE__);
    Ref pause(value_int(120));
    sleep_ms(pause);
    f.line(__LINE__);
    { Ref ignored(open_url_in_browser(s)); }
    f.line(__LINE__);
    return value_null();
}

Value* open_update_download(Value* args_json) {
    FrameScope f(kSource, "open_update_download", {args_json});
    f.line(__LINE__);
    Ref args(json_parse(args_json));
    f.line(__LINE__);
    Ref download = Ref::borrow(download_url);
    Ref site = Ref::borrow(site_url);
    f.line(__LINE__);
    if (Ref first = page_argument(args, 0)) {
        Ref v(trimmed_text(first));
        if (!is_empty_text(v)) download = std::move(v);
    }
    f.line(__LINE__);
    if (Ref second = page_argument(args, 1)) {
        Ref v(trimmed_text(second));
        if (!is_empty_text(v)) site = std::move(v);
    }
    // An address that would not be opened is refused, and then neither is
    // opened: the page is told that nothing happened.
    f.line(__LINE__);
    if (!is_web_address(download) || !is_web_address(site)) {
        Ref reason = text("地址无效：只能打开 http 或 https 网页地址。");
        Ref reply(reply_refused(reason));
        return json_stringify(reply);
    }
    f.line(__LINE__);
    Value* spawn_args[2] = {download, site};
    coroutine_spawn(fn_open_update_download_worker, spawn_args, 2);
    f.line(__LINE__);
    Ref reply(reply_ok(true));
    dset(reply, "downloadUrl", download);
    dset(reply, "siteUrl", site);
    return json_stringify(reply);
}

}  // namespace app
