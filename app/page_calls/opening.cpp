#include "app/page_calls/opening.h"

#include "app/command_line/command_line.h"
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

// Whether text starts with http:// or https://, letter case ignored: the
// rule the helpers apply themselves.
bool is_web_address(Value* text_value) { return tarv_text::is_web_address(text_of(text_value)); }

}  // namespace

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
    return run_trimmed(path, open_path_command);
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
    return queue_path_job(args_json, fn_open_path);
}

Value* run_selected_worker(Value* paths) {
    FrameScope f(kSource, "run_selected_worker", {paths});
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
        Ref ignored(open_path(item_text));
        f.line(__LINE__);
        sleep_ms(pause);
    }
    f.line(__LINE__);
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
    Value* spawn_args[1] = {arg.paths};
    coroutine_spawn(fn_run_selected_worker, spawn_args, 1);
    f.line(__LINE__);
    Ref reply(reply_ok(true));
    Ref yes(value_bool(true));
    dset(reply, "count", path_count);
    dset(reply, "queued", yes);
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
