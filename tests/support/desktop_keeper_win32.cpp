// Keeps the Wine prefix's desktop up while the Windows tests run
// (scripts/test-windows.sh starts it detached from every pipe and ends it
// with the Wine server). Wine ends a desktop's explorer.exe a second after
// its last program has gone, and the next program to make a window starts
// a new one. That explorer.exe inherits the Unix standard error of the
// program that started it, so a test that happened to start it was held
// open by ctest for as long as other tests kept the desktop busy (42 s
// seen for a test of 0.25 s), and a test could meet a desktop that was
// just ending. With this program on it, the desktop never ends.
//   tarv_desktop_keeper READY_FILE
// makes its window (which starts the desktop, if none runs), then creates
// READY_FILE and waits until it is ended.
#include <windows.h>

#include <shellapi.h>

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (!argv || argc != 2) return 2;
    // A message-only window joins the desktop without showing anything.
    const HWND window = CreateWindowExW(0, L"STATIC", L"tarv desktop keeper", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                        GetModuleHandleW(nullptr), nullptr);
    if (!window || !GetDesktopWindow()) return 1;
    const HANDLE ready = CreateFileW(argv[1], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (ready == INVALID_HANDLE_VALUE) return 1;
    CloseHandle(ready);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
    return 0;
}
