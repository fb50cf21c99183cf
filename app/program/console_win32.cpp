// The standard streams of a window program on Windows: it starts without a
// console, so its command-line modes borrow the console of the program that
// started it (cmd.exe, PowerShell). Streams redirected to a file or a pipe
// are valid already and stay. Only the command-line modes attach: a window
// attached to a console would end when that console window is closed.
#include <windows.h>

#include <cstdio>

#include "app/program/console.h"

namespace app {

namespace {

bool usable(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void console_attach() {
    const bool out = usable(STD_OUTPUT_HANDLE);
    const bool err = usable(STD_ERROR_HANDLE);
    if ((out && err) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (!out) std::freopen("CONOUT$", "w", stdout);
    if (!err) std::freopen("CONOUT$", "w", stderr);
}

}  // namespace app
