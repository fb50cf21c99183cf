// The program's start on Windows, one file for the platform: the arguments
// (arguments.h) and the standard streams (console.h). The web engine's
// check is web_runtime_win32.cpp.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/program/arguments.h"
#include "app/program/console.h"
#include "app/program/console_text_win32.h"
#include "text/utf16_win32.h"

namespace app {

// ---- the arguments, read from the UTF-16 command line

void utf8_arguments(int* argc, char*** argv) {
    int n = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &n);
    if (!wide) return;
    // Kept for the whole run, as argv is.
    static std::vector<std::string> texts;
    static std::vector<char*> pointers;
    texts.clear();
    for (int i = 0; i < n; ++i) texts.push_back(wide_to_utf8(wide[i]));
    LocalFree(wide);
    pointers.clear();
    for (std::string& t : texts) pointers.push_back(t.data());
    pointers.push_back(nullptr);
    *argc = n;
    *argv = pointers.data();
}

// ---- the standard streams of a window program: it starts without a
// console, so its command-line modes borrow the console of the program that
// started it (cmd.exe, PowerShell). Streams redirected to a file or a pipe
// are valid already and stay. Only the command-line modes attach: a window
// attached to a console would end when that console window is closed.
// What reaches a console goes through the console text (console_text_win32.h).

namespace {

bool usable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void console_attach() {
    const bool out = usable(STD_OUTPUT_HANDLE);
    const bool err = usable(STD_ERROR_HANDLE);
    if (!out || !err) {
        if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
        if (!out) std::freopen("CONOUT$", "w", stdout);
        if (!err) std::freopen("CONOUT$", "w", stderr);
    }
    // A console gets the program's text as UTF-16, as from tarvvovad.com.
    console_text_begin();
}

}  // namespace app
