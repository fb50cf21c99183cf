// tarvvovad.com: the console companion of tarvvovad.exe. A window program is
// not waited for by an interactive cmd.exe, which would show its prompt at
// once, print a search's results over the next line and read every exit
// status as 0; for a bare `tarvvovad` cmd.exe and PowerShell take the .com
// before the .exe. The companion runs the command-line modes in its console
// and ends with their status; everything that needs the window program (the
// window itself, --toggle and --hidden, and what acts on the running
// program or names the .exe: --quit, --autostart, --check-webview) it hands
// to tarvvovad.exe beside it, waiting only for those that end.
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/modes/cli.h"
#include "app/modes/help.h"
#include "app/program/arguments.h"
#include "app/program/console_text_win32.h"
#include "app/program/globals.h"
#include "app/program/wiring.h"
#include "runtime/runtime.h"
#include "scheduler/scheduler.h"

namespace {

bool is_any(const char* arg, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (std::strcmp(arg, w) == 0) return true;
    return false;
}

// Only the window's switches: the window program's own start.
bool opens_a_window(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!is_any(argv[i], {"--toggle", "--hidden", "--automation"})) return false;
    return true;
}

// Modes the window program does itself, and the companion waits for.
bool handed_over(int argc, char** argv) {
    return argc >= 2 && is_any(argv[1], {"--quit", "--autostart", "--check-webview"});
}

// The command line after the program's own name, exactly as it came.
const wchar_t* arguments_tail() {
    const wchar_t* p = GetCommandLineW();
    if (*p == L'"') {
        ++p;
        while (*p && *p != L'"') ++p;
        if (*p == L'"') ++p;
    } else {
        while (*p && *p != L' ' && *p != L'\t') ++p;
    }
    return p;
}

// tarvvovad.exe beside this program.
std::wstring window_program() {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    path.resize(n);
    const size_t slash = path.find_last_of(L"\\/");
    return (slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1)) + L"tarvvovad.exe";
}

// Starts tarvvovad.exe with this program's arguments. wait: with our
// standard streams, and its exit status is returned; otherwise it runs on
// by itself and 0 is returned at once.
int run_window_program(bool wait) {
    const std::wstring program = window_program();
    std::wstring line = L"\"" + program + L"\"" + arguments_tail();
    STARTUPINFOW si{};
    si.cb = sizeof si;
    if (wait) {
        si.dwFlags = STARTF_USESTDHANDLES;
        si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    PROCESS_INFORMATION pi{};
    if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, wait ? TRUE : FALSE, 0, nullptr, nullptr, &si,
                        &pi)) {
        std::fprintf(stderr, "tarvvovad: cannot start tarvvovad.exe beside this program (error %lu)\n", GetLastError());
        return 1;
    }
    DWORD status = 0;
    if (wait) {
        WaitForSingleObject(pi.hProcess, INFINITE);
        GetExitCodeProcess(pi.hProcess, &status);
    } else {
        // The window's start may take the foreground: this console program
        // was started by the user and may give it on.
        AllowSetForegroundWindow(pi.dwProcessId);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return static_cast<int>(status);
}

}  // namespace

int main(int argc, char** argv) {
    app::utf8_arguments(&argc, &argv);
    if (opens_a_window(argc, argv)) return run_window_program(false);
    // Text to a console goes as UTF-16, whatever its code page; redirected
    // streams carry the UTF-8 bytes as they are. The window program's
    // replies come through the same way.
    app::console_text_begin();
    int status = 0;
    if (handed_over(argc, argv)) {
        status = run_window_program(true);
    } else {
        // One task at a time, waited for: one worker is enough.
        scheduler_set_worker_count(1);
        runtime_init(argc, argv);
        app::init_globals();
        app::init_function_values();
        if (argc == 2 && is_any(argv[1], {"--help", "-h"})) {
            app::print_help(stdout, app::WindowNote::modes);
        } else {
            status = app::cli_main(argc, argv);
        }
        scheduler_shutdown();
    }
    app::console_text_end();
    return status;
}
