// The program's entry: starts the runtime, creates the globals and the
// function values, stores the page text, then runs the command-line search
// or the window.
#include <cstdio>

#include "app/cli.h"
#include "app/globals.h"
#include "runtime/runtime.h"
#include "scheduler/scheduler.h"

int main(int argc, char** argv) {
    runtime_init(argc, argv);
    app::init_globals();
    app::init_function_values();
    app::init_page_html();

    int status = 0;
    if (argc > 1) {
        status = app::cli_main(argc, argv);
    } else {
#if TARV_HAVE_GUI
        // ---- GUI wiring (lines 3810 to 3836) goes here: gui_init, the main
        // window with page_html, the eight page-callable names, the tray
        // icon and its callback, then gui_run until the loop ends. --------
        app::print_help(stdout, "窗口界面尚未接入此程序。");
#else
        app::print_help(stdout, "此程序构建时未包含窗口界面（TARV_BUILD_GUI 关闭），只能使用命令行搜索。");
#endif
    }
    runtime_shutdown();
    return status;
}
