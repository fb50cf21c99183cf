// The program's entry: starts the runtime, creates the globals and the
// function values, stores the page text, then runs the command-line search
// or the window.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cli.h"
#include "app/globals.h"
#include "runtime/handle.h"
#include "runtime/runtime.h"
#include "scheduler/scheduler.h"

#if TARV_HAVE_GUI
#include "app/window_actions.h"
#include "gui/gui.h"
#endif

namespace {

using tarv::Ref;

// The window mode: no arguments, or only --automation.
bool window_mode(int argc, char** argv, bool* automation) {
    *automation = argc == 2 && std::strcmp(argv[1], "--automation") == 0;
    return argc == 1 || *automation;
}

bool help_only(int argc, char** argv) {
    return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

#if TARV_HAVE_GUI
// main's own statements record their line; main pushes no frame.
void at(int32_t line) { frame_set_line(app::kMainSource, line, nullptr); }

constexpr const char* kWindowNote =
    "窗口模式：\n"
    "  tarvvovad --automation\n"
    "      同样打开搜索窗口，并允许 WebKitWebDriver 远程控制窗口中的页面（用于自动化测试）。\n"
    "  窗口可隐藏到托盘；托盘菜单“显示/隐藏”切换窗口，“关闭程序”退出。";

constexpr const char* kNoDisplayNote =
    "无法打开搜索窗口：连接不到图形界面（请检查 DISPLAY 或 WAYLAND_DISPLAY）。"
    "命令行搜索仍可使用：tarvvovad --search 关键字。";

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
// false when the windowing system could not be reached (nothing was shown).
bool run_window() {
    app::set_window_host({gui_set_visible, gui_tray_remove, gui_quit});

    at(3810);
    Ref started(gui_init());
    if (!value_truthy(started)) {
        // No windowing system to reach: say so instead of ending silently.
        app::print_help(stderr, kNoDisplayNote);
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
    drop(gui_set_html(app::page_html));

    bind(3820, "searchFiles", app::fn_search_files_handler);
    bind(3821, "openFile", app::fn_open_file);
    bind(3822, "runSelected", app::fn_run_selected);
    bind(3823, "openContact", app::fn_open_contact);
    bind(3824, "openUpdateDownload", app::fn_open_update_download);
    bind(3825, "hideToTray", app::fn_hide_to_tray);
    bind(3826, "closeApp", app::fn_close_app);
    bind(3827, "checkForUpdate", app::fn_check_for_update);

    at(3829);
    {
        Ref icon(value_string("app.ico"));
        drop(gui_tray_add(app::app_title, icon));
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
    at(3836);
    drop(gui_run());
    return true;
}
#endif

}  // namespace

int main(int argc, char** argv) {
    runtime_init(argc, argv);
    app::init_globals();
    app::init_function_values();
    app::init_page_html();

    int status = 0;
    bool automation = false;
    if (window_mode(argc, argv, &automation)) {
#if TARV_HAVE_GUI
        gui_set_automation(automation);
        if (!run_window()) status = 1;
#else
        app::print_help(stdout, "此程序构建时未包含窗口界面（TARV_BUILD_GUI 关闭），只能使用命令行搜索。");
#endif
    } else if (help_only(argc, argv)) {
#if TARV_HAVE_GUI
        app::print_help(stdout, kWindowNote);
#else
        app::print_help(stdout, "此程序构建时未包含窗口界面（TARV_BUILD_GUI 关闭），只能使用命令行搜索。");
#endif
    } else {
        status = app::cli_main(argc, argv);
    }
    runtime_shutdown();
    return status;
}
