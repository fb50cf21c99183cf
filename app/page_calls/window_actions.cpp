#include "app/page_calls/window_actions.h"

#include "app/program/globals.h"
#include "app/support.h"
#include "runtime/handle.h"

namespace app {

namespace {

constexpr const char* kSource = "app/window_actions.cpp";

using tarv::FrameScope;
using tarv::Ref;
using tarv::TryScope;

WindowHost g_host{nullptr, nullptr, nullptr, nullptr};

// Host calls: a missing operation does nothing and gives null.
Value* host_set_visible(Value* flag) { return g_host.set_visible ? g_host.set_visible(flag) : value_null(); }
Value* host_tray_remove() { return g_host.tray_remove ? g_host.tray_remove() : value_null(); }
Value* host_quit() { return g_host.quit ? g_host.quit() : value_null(); }
bool host_in_front() {
    if (!g_host.in_front) return true;
    Ref front(g_host.in_front());
    return value_truthy(front);
}

// window_visible is read and written on the UI thread only.
void assign_window_visible(Value* owned) {
    Value* old = window_visible;
    window_visible = owned;
    value_release(old);
}

}  // namespace

void set_window_host(const WindowHost& host) { g_host = host; }

WindowHost window_host() { return g_host; }

Value* hide_to_tray(Value* args_json) {
    FrameScope f(kSource, "hide_to_tray", {args_json});
    f.line(__LINE__);
    assign_window_visible(value_bool(false));
    f.line(__LINE__);
    {
        Ref no(value_bool(false));
        Ref ignored(host_set_visible(no));
    }
    f.line(__LINE__);
    Ref reply(dict_new());
    Ref yes(value_bool(true));
    dset(reply, "ok", yes);
    dset(reply, "hidden", yes);
    return json_stringify(reply);
}

Value* close_app(Value* args_json) {
    FrameScope f(kSource, "close_app", {args_json});
    f.line(__LINE__);
    { Ref ignored(host_tray_remove()); }
    f.line(__LINE__);
    {
        TryScope attempt;
        f.line(__LINE__);
        Ref ignored(host_quit());
    }
    f.line(__LINE__);
    Ref status(value_int(0));
    runtime_exit(status);
}

Value* set_window_visible(Value* visible) {
    FrameScope f(kSource, "set_window_visible", {visible});
    f.line(__LINE__);
    value_retain(visible);
    assign_window_visible(visible);
    f.line(__LINE__);
    { Ref ignored(host_set_visible(visible)); }
    f.line(__LINE__);
    return value_null();
}

Value* toggle_window_visible() {
    FrameScope f(kSource, "toggle_window_visible");
    f.line(__LINE__);
    const bool shown = value_truthy(window_visible);
    f.line(__LINE__);
    Ref next(value_bool(!shown));
    Ref ignored(set_window_visible(next));
    f.line(__LINE__);
    return value_null();
}

Value* is_exit_action(Value* text) {
    FrameScope f(kSource, "is_exit_action", {text});
    static const char* const kExitWords[] = {"exit", "close", "quit", "关闭", "退出"};
    for (const char* word : kExitWords) {
        f.line(__LINE__);
        Ref w = app::text(word);
        Ref found(value_contains(text, w));
        if (value_truthy(found)) {
            f.line(__LINE__);
            return value_bool(true);
        }
    }
    f.line(__LINE__);
    return value_bool(false);
}

Value* on_tray_click(Value* event) {
    FrameScope f(kSource, "on_tray_click", {event});
    f.line(__LINE__);
    Ref trimmed(trimmed_text(event));
    Ref action(string_lower(trimmed));
    f.line(__LINE__);
    Ref exit_now(is_exit_action(action));
    if (value_truthy(exit_now)) {
        f.line(__LINE__);
        Ref empty = text("");
        close_app(empty);
    }
    f.line(__LINE__);
    Ref ignored(toggle_window_visible());
    f.line(__LINE__);
    return value_null();
}

Value* on_instance_request(Value* request) {
    FrameScope f(kSource, "on_instance_request", {request});
    f.line(__LINE__);
    if (equals_text(request, "quit")) {
        Ref empty = text("");
        close_app(empty);
    }
    f.line(__LINE__);
    if (equals_text(request, "toggle") && value_truthy(window_visible) && host_in_front()) {
        Ref no(value_bool(false));
        Ref ignored(set_window_visible(no));
        return value_null();
    }
    f.line(__LINE__);
    Ref yes(value_bool(true));
    Ref ignored(set_window_visible(yes));
    return value_null();
}

}  // namespace app
