// Small program for the window tests: one window with options, a few bound
// test functions, a test page and (optionally) the tray icon. It writes what
// happens to a log file, one line per event, so the test can follow it.
//   --automation       let WebKitWebDriver drive the view
//   --log PATH         event log (default: standard error)
//   --tray             add the tray icon with a four-item menu
//   --page NAME        "bridge" (default) or "close" (closes itself on load)
//   --options JSON     window options (default {"frameless":true,
//                      "resizable":true,"center":true})
//   --close-request    take the window manager's close requests: log them,
//                      quit on the second
//   SIGUSR1 / SIGUSR2  hide / show the first window (gui_set_visible), for
//                      tests that have no page to ask
#include <glib-unix.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "gui/gui.h"
#include "runtime/handle.h"
#include "tests/support/values.h"
#include "text/percent.h"

using tarv::Ref;

namespace {

FILE* g_log_file = stderr;
int g_marks = 0;

void log_line(const std::string& line) {
    std::fprintf(g_log_file, "%s\n", line.c_str());
    std::fflush(g_log_file);
}

std::string text_of(Value* v) { return value_is_string(v) ? std::string(v->payload.s, string_length(v)) : ""; }

// echo(args...) answers with its argument array itself.
Value* fn_echo(Value** args, int32_t argc) {
    const std::string a = argc > 0 ? text_of(args[0]) : "";
    log_line("call echo " + a);
    return value_string_n(a.data(), a.size());
}

// mark() counts its calls; marks() answers the count.
Value* fn_mark(Value**, int32_t) {
    ++g_marks;
    log_line("call mark");
    return value_string("true");
}
Value* fn_marks(Value**, int32_t) { return value_string(std::to_string(g_marks).c_str()); }

// copyFile(text, pathEncoded) puts the file on the clipboard, its exact
// path percent-encoded (a name need not be UTF-8); copyText(text) puts
// text there. Each answers whether the clipboard took it.
Value* copy_with(Value* args_json, bool file) {
    Ref args(json_parse(args_json));
    if (!value_is_list(args)) return value_string("false");
    Ref text(value_index_get_at(args, 0));
    Ref copied;
    if (file) {
        Ref encoded(value_index_get_at(args, 1));
        const std::string exact = tarv_text::percent_decode_lenient(text_of(encoded));
        Ref path(value_string_n(exact.data(), exact.size()));
        copied = Ref(gui_clipboard_set_file(text, path));
    } else {
        copied = Ref(gui_clipboard_set_text(text));
    }
    log_line(std::string(file ? "call copyFile " : "call copyText ") + text_of(args_json));
    return value_string(value_truthy(copied) ? "true" : "false");
}
Value* fn_copy_file(Value** args, int32_t argc) { return copy_with(argc > 0 ? args[0] : nullptr, true); }
Value* fn_copy_text(Value** args, int32_t argc) { return copy_with(argc > 0 ? args[0] : nullptr, false); }

// notText() answers with something that is not a string.
Value* fn_not_text(Value**, int32_t) { return value_int(5); }

// hideWindow() hides the first window; a tray click shows it again.
Value* fn_hide_window(Value**, int32_t) {
    Ref no(value_bool(false));
    value_release(gui_set_visible(no));
    return value_string("true");
}

Value* fn_tray_event(Value** args, int32_t argc) {
    const std::string event = argc > 0 ? text_of(args[0]) : "";
    log_line("tray " + event);
    if (event == "Quit") value_release(gui_quit());
    if (event == "click") {
        Ref yes(value_bool(true));
        value_release(gui_set_visible(yes));
    }
    return value_null();
}

gboolean on_visibility_signal(gpointer data) {
    const bool show = GPOINTER_TO_INT(data) != 0;
    Ref flag(value_bool(show));
    value_release(gui_set_visible(flag));
    log_line(show ? "signal show" : "signal hide");
    return G_SOURCE_CONTINUE;
}

// The window manager asked to close window args[0].
int g_close_requests = 0;
Value* fn_close_request(Value** args, int32_t argc) {
    const int64_t id = argc > 0 && value_is_int(args[0]) ? value_as_i64(args[0]) : -1;
    log_line("close-request " + std::to_string(id));
    if (++g_close_requests == 2) value_release(gui_quit());
    return value_null();
}

void bind(const char* name, Thunk code) {
    Ref n(value_string(name));
    Ref fn(value_function(code));
    value_release(gui_bind(n, fn));
}

const char* kBridgePage = R"html(<!doctype html>
<html><head><meta charset="utf-8"><title>gui test page</title>
<style>
  html, body { margin: 0; height: 100%; font-family: sans-serif; background: #f5f5f5; }
  #titlebar { height: 56px; background: #3a63e8; color: #fff; display: flex; align-items: center;
              padding: 0 16px; -webkit-app-region: drag; --app-region: drag; }
  #titlebar button { margin-left: auto; -webkit-app-region: no-drag; --app-region: no-drag; }
  main { padding: 24px; font-size: 18px; }
  .card { display: inline-block; width: 160px; height: 90px; margin: 8px; border-radius: 10px; }
</style></head>
<body>
  <div id="titlebar"><span id="grip">搜索栏 · window test</span><button id="closeBtn">关闭</button></div>
  <main>
    <p>Bridge test page for window <b id="wid"></b>.</p>
    <div class="card" style="background:#7fb2ff"></div><div class="card" style="background:#ff9cc2"></div>
  </main>
  <script>
    document.getElementById('wid').textContent = window.TarvGUI ? TarvGUI.windowId : '?';
    if (window.TarvGUI) TarvGUI.call('echo', 'page loaded');
  </script>
</body></html>)html";

const char* kClosePage = R"html(<!doctype html>
<html><head><title>closing</title></head><body>closing
<script>window.addEventListener('load', function () { TarvGUI.close(); });</script>
</body></html>)html";

}  // namespace

int main(int argc, char** argv) {
    bool automation = false;
    bool tray = false;
    bool close_request = false;
    std::string page = "bridge";
    std::string options_json = R"({"frameless":true,"resizable":true,"center":true})";
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--automation")) {
            automation = true;
        } else if (!std::strcmp(argv[i], "--tray")) {
            tray = true;
        } else if (!std::strcmp(argv[i], "--close-request")) {
            close_request = true;
        } else if (!std::strcmp(argv[i], "--log") && i + 1 < argc) {
            if (FILE* f = std::fopen(argv[++i], "a")) g_log_file = f;
        } else if (!std::strcmp(argv[i], "--page") && i + 1 < argc) {
            page = argv[++i];
        } else if (!std::strcmp(argv[i], "--options") && i + 1 < argc) {
            options_json = argv[++i];
        }
    }
    runtime_init(argc, argv);
    gui_set_automation(automation);
    Ref ok(gui_init());
    log_line(std::string("init ") + (value_truthy(ok) ? "true" : "false"));

    Ref options_text(value_string(options_json.c_str()));
    Ref options(json_parse(options_text));
    Ref title(value_string("TarvGuiTest"));
    Ref w(value_int(900));
    Ref h(value_int(600));
    Ref id(gui_create_window(title, w, h, options));
    log_line("window " + std::to_string(value_as_i64(id)));

    static const char kCss[] = "body { color: rgb(1, 2, 3); }";
    gui_add_resource("/sub/file.css", kCss, sizeof kCss - 1);

    // Two texts before the view is ready: the last one is shown.
    Ref stale(value_string("<html><head><title>stale</title></head><body>stale</body></html>"));
    value_release(gui_set_html(stale));
    Ref html(value_string(page == "close" ? kClosePage : kBridgePage));
    value_release(gui_set_html(html));

    bind("echo", fn_echo);
    bind("mark", fn_mark);
    bind("marks", fn_marks);
    bind("notText", fn_not_text);
    bind("hideWindow", fn_hide_window);
    bind("copyFile", fn_copy_file);
    bind("copyText", fn_copy_text);

    if (tray) {
        const std::string long_title = "TarvGuiTest tray " + std::string(150, 'x');
        Ref t(value_string(long_title.c_str()));
        Ref icon(value_string("no-such-icon.ico"));
        Ref added(gui_tray_add(t, icon));
        log_line(std::string("tray-add ") + (value_truthy(added) ? "true" : "false"));
        Ref items = test_values::menu_of({"Show", "Second item", "-", "Quit"}, "x");
        value_release(gui_tray_set_menu(items));
        Ref cb(value_function(fn_tray_event));
        value_release(gui_tray_on_event(cb));
    }

    if (close_request) {
        Ref cb(value_function(fn_close_request));
        value_release(gui_on_close_request(cb));
    }
    g_unix_signal_add(SIGUSR1, on_visibility_signal, GINT_TO_POINTER(0));
    g_unix_signal_add(SIGUSR2, on_visibility_signal, GINT_TO_POINTER(1));

    log_line("loop");
    value_release(gui_run());
    log_line("loop-ended");
    return 0;
}
