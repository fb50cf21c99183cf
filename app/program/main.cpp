// The program's entry: starts the runtime, creates the globals and the
// function values, stores the page text, then runs the command-line search
// or the window.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/modes/autostart.h"
#include "app/modes/cli.h"
#include "app/modes/help.h"
#include "app/modes/quit.h"
#include "app/program/arguments.h"
#include "app/program/console.h"
#include "app/program/globals.h"
#include "app/program/page_startup.h"
#include "app/program/web_runtime.h"
#include "app/program/wiring.h"
#include "runtime/handle.h"
#include "runtime/runtime.h"
#include "scheduler/scheduler.h"

#if TARV_HAVE_GUI
#include "app/page_calls/result_actions.h"
#include "app/page_calls/window_actions.h"
#include "app/search/index_service.h"
#include "app/support.h"
#include "gui/gui.h"
#endif

namespace {

using tarv::Ref;

// How the window starts: the window mode takes no arguments but these.
struct WindowStart {
    bool automation = false;  // remote control by WebKitWebDriver (tests)
    bool toggle = false;      // hide a shown window, show a hidden one
    bool hidden = false;      // start in the tray (autostart at login)
};

bool window_mode(int argc, char** argv, WindowStart* start) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0) {
            start->automation = true;
        } else if (std::strcmp(argv[i], "--toggle") == 0) {
            start->toggle = true;
        } else if (std::strcmp(argv[i], "--hidden") == 0) {
            start->hidden = true;
        } else {
            return false;
        }
    }
    return true;
}

bool help_only(int argc, char** argv) {
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

#if TARV_HAVE_GUI
// main's own statements record their line; main pushes no frame.
void at(int32_t line) { frame_set_line(app::kMainSource, line, nullptr); }

// A result the wiring does not use is released at once.
void drop(Value* unused) { value_release(unused); }

Value* pair(const char* label, const char* id) {
    Ref item(list_new());
    Ref l(value_string(label));
    Ref i(value_string(id));
    drop(list_append(item, l));
    drop(list_append(item, i));
    return item.release();
}

void bind(int32_t line, const char* name, Value* fn) {
    at(line);
    Ref n(value_string(name));
    drop(gui_bind(n, fn));
}

// Connects the application to the GUI host and runs the message loop until
// it ends. Normally the program ends inside the loop, through close_app.
// false when the windowing system could not be reached or the page has no
// web engine to run in (nothing was shown).
bool run_window(const WindowStart& start) {
    app::set_window_host({gui_set_visible, gui_tray_remove, gui_quit, gui_window_in_front});
    app::set_clipboard_host({gui_clipboard_set_text, gui_clipboard_set_file});
    // No engine for the page: the user was told what to install.
    if (!app::web_runtime_ready()) return false;
    // One program per session: a later start hands its wish to the running
    // one and ends. Test runs under remote control stay on their own.
    if (!start.automation) {
        Ref id(value_string(TARV_APP_ID));
        Ref request(value_string(start.toggle ? "toggle" : "show"));
        Ref first(gui_claim_instance(id, request));
        if (!value_truthy(first)) return true;
    }

    at(3810);
    Ref started(gui_init());
    if (!value_truthy(started)) {
        // No windowing system to reach: say so instead of ending silently.
        app::print_help(stderr, app::WindowNote::no_display);
        return false;
    }
    at(3811);
    {
        Ref options(dict_new());
        Ref yes(value_bool(true));
        Ref no(value_bool(false));
        const struct {
            const char* key;
            Value* value;
        } members[] = {{"frameless", yes}, {"resizable", no}, {"center", yes}, {"transparent", no}};
        for (const auto& m : members) {
            Ref k(value_string(m.key));
            dict_set(options, k, m.value);
        }
        drop(gui_create_window(app::app_title, app::window_width, app::window_height, options));
    }
    at(3818);
    {
        // The about box names the build stamp and the desktops searched.
        Ref html(app::page_for_window(app::page_html, app::build_version));
        drop(gui_set_html(html));
    }

    for (const app::AppFunction& f : app::app_functions()) {
        if (f.page_name) bind(f.bind_line, f.page_name, *f.slot);
    }

    at(3829);
    bool in_tray = false;
    {
        Ref icon(value_string("app.ico"));
        Ref shown(gui_tray_add(app::app_title, icon));
        in_tray = value_truthy(shown);
    }
    at(3830);
    {
        Ref items(list_new());
        Ref show_hide(pair("显示/隐藏", "toggle"));
        Ref quit(pair("关闭程序", "exit"));
        drop(list_append(items, show_hide));
        drop(list_append(items, quit));
        drop(gui_tray_set_menu(items));
    }
    at(3834);
    drop(gui_tray_on_event(app::fn_on_tray_click));
    // A window-manager close (Alt+F4) does what the page's close button
    // does; otherwise the tray icon would outlive the only window.
    drop(gui_on_close_request(app::fn_close_app));
    drop(gui_on_instance_request(app::fn_on_instance_request));
    // Started for the tray: hidden only when a tray host shows the icon to
    // bring it back from.
    if (start.hidden && in_tray) {
        Ref no(value_bool(false));
        drop(app::set_window_visible(no));
    }
    // The index of the local disks builds or loads beside the window, at
    // idle priority, and ends with this program.
    app::start_index_service();
    at(3836);
    drop(gui_run());
    return true;
}

// tarvvovad --quit: asks the running program to end and waits for it.
int quit_running_program() {
    Ref id(value_string(TARV_APP_ID));
    Ref timeout(value_int(app::kQuitWaitMs));
    Ref outcome(gui_end_instance(id, timeout));
    if (app::equals_text(outcome, "none")) return app::quit_report(app::QuitOutcome::none);
    if (app::equals_text(outcome, "ended")) return app::quit_report(app::QuitOutcome::ended);
    return app::quit_report(app::QuitOutcome::running);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    app::utf8_arguments(&argc, &argv);
    WindowStart start;
    const bool windowed = window_mode(argc, argv, &start);
    if (!windowed) app::console_attach();
    runtime_init(argc, argv);
    app::init_globals();
    app::init_function_values();
    app::init_page_html();

    int status = 0;
    if (windowed) {
#if TARV_HAVE_GUI
        gui_set_app_id(TARV_APP_ID);
        gui_set_automation(start.automation);
        if (!run_window(start)) status = 1;
#else
        app::print_help(stdout, app::WindowNote::not_built);
#endif
    } else if (argc == 2 && std::strcmp(argv[1], "--check-webview") == 0 && app::web_runtime_checkable()) {
        status = app::check_web_runtime_main();
    } else if (help_only(argc, argv)) {
#if TARV_HAVE_GUI
        app::print_help(stdout, app::WindowNote::modes);
#else
        app::print_help(stdout, app::WindowNote::not_built);
#endif
#if TARV_HAVE_GUI
    } else if (argc == 2 && std::strcmp(argv[1], "--quit") == 0) {
        status = quit_running_program();
#endif
    } else if (argc >= 2 && std::strcmp(argv[1], "--autostart") == 0) {
        status = app::autostart_command(argc, argv);
    } else {
        status = app::cli_main(argc, argv);
    }
    scheduler_shutdown();
    return status;
}
