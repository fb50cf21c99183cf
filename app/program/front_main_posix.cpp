// tarvvovad on Linux: the command line, and the way to the window. The
// command-line modes run here, in a program that links none of the window's
// libraries (GTK, WebKitGTK, the tray's menu), so that they start in a
// millisecond or two. A window is the window program's (tarvvovad-window,
// which sits with the helpers): unless a running program takes the request,
// this process becomes it with the same arguments. execv keeps the process
// id, which the session's startup notification, the autostart and the tests
// that start the window rely on; the window program claims the session's
// name itself, so a start that races another still ends with one window.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>

#include "app/command_line/command_line.h"
#include "app/command_line/command_line_posix.h"
#include "app/modes/autostart.h"
#include "app/modes/cli.h"
#include "app/modes/help.h"
#include "app/modes/quit.h"
#include "app/program/globals.h"
#include "app/program/wiring.h"
#include "app/support.h"
#include "instance/instance.h"
#include "runtime/handle.h"
#include "runtime/runtime.h"
#include "scheduler/scheduler.h"

namespace {

bool is_any(const char* arg, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (std::strcmp(arg, w) == 0) return true;
    return false;
}

// Only the window's switches (or none): the window program's start.
bool opens_a_window(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!is_any(argv[i], {"--toggle", "--hidden", "--automation"})) return false;
    return true;
}

#if TARV_HAVE_WINDOW
bool has(int argc, char** argv, const char* word) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], word) == 0) return true;
    return false;
}

// A running program shows (or, for --toggle, shows or hides) its window;
// otherwise this process becomes the window program. Returns only when that
// could not start. Runs under remote control stay on their own.
int open_window(int argc, char** argv) {
    if (!has(argc, argv, "--automation") &&
        tarv_instance::hand_over(TARV_APP_ID, has(argc, argv, "--toggle") ? "toggle" : "show")) {
        return 0;
    }
    tarv::Ref path(app::program_beside_us(app::kWindowProgramName));
    const std::string program = app::text_of(path);
    execv(program.c_str(), argv);
    std::fprintf(
        stderr,
        app::cli_words("tarvvovad: 无法启动窗口程序 %s：%s\n", "tarvvovad: cannot start the window program %s: %s\n"),
        program.c_str(), std::strerror(errno));
    return 1;
}

int quit_running_program() {
    switch (tarv_instance::end(TARV_APP_ID, app::kQuitWaitMs)) {
        case tarv_instance::Ending::ended:
            return app::quit_report(app::QuitOutcome::ended);
        case tarv_instance::Ending::running:
            return app::quit_report(app::QuitOutcome::running);
        case tarv_instance::Ending::none:
            break;
    }
    return app::quit_report(app::QuitOutcome::none);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    if (opens_a_window(argc, argv)) {
#if TARV_HAVE_WINDOW
        return open_window(argc, argv);
#else
        app::print_help(stdout, app::WindowNote::not_built);
        return 0;
#endif
    }
#if TARV_HAVE_WINDOW
    if (argc == 2 && std::strcmp(argv[1], "--quit") == 0) return quit_running_program();
#endif

    // The command line runs one task at a time and waits for it: one worker
    // is enough, and each of the window's one per processor cost it time to
    // start and to stop (with 15 processors, 2 of its 6 ms).
    scheduler_set_worker_count(1);
    runtime_init(argc, argv);
    app::init_globals();
    app::init_function_values();
    int status = 0;
    if (argc == 2 && is_any(argv[1], {"--help", "-h"})) {
#if TARV_HAVE_WINDOW
        app::print_help(stdout, app::WindowNote::modes);
#else
        app::print_help(stdout, app::WindowNote::not_built);
#endif
    } else if (std::strcmp(argv[1], "--autostart") == 0) {
        status = app::autostart_command(argc, argv);
    } else {
        // Every other mode (the search, --version, the index's state) is the
        // command line's own.
        status = app::cli_main(argc, argv);
    }
    // No message loop to drain: the program ends as soon as its work has.
    scheduler_finish();
    return status;
}
