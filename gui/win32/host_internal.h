// State shared by the files of the Win32 backend: the window records, the
// host-wide state, and the calls between the window, the tray, the instance
// and the web view parts. Everything runs on the UI thread.
#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "gui/backend.h"
#include "gui/host_core.h"
#include "gui/win32/webview_page.h"
#include "runtime/runtime.h"

namespace tarv::gui {

// One per window, owned by the host from creation until the window closes.
struct WindowRecord : WindowBase {
    HWND hwnd = nullptr;             // set by the first creation message
    WebView* view = nullptr;         // the web view part's (webview_page.h), null while the window has none
    bool fade_pending = false;       // transparent until its first page has loaded
    bool rounded_by_region = false;  // corners cut by a window region (no rounding by the compositor)
    ULONGLONG fade_started = 0;      // GetTickCount64 when the fade-in began; 0 = no fade running

    ~WindowRecord();
};

struct HostState : HostBase {
    UINT dpi = 96;
    float dpi_scale = 1.0f;
    std::map<int32_t, std::unique_ptr<WindowRecord>> windows;  // first = smallest id
    HICON app_icon = nullptr;                                  // the program's icon (resource 1), large and small
    HICON app_icon_small = nullptr;
    HBRUSH window_brush = nullptr;
};

// Calls fn with one string argument and drops its result. fn stays alive
// through the call even when the call replaces the slot that held it.
void call_with_text(Value* fn, const std::string& text);

HostState& host();
HINSTANCE module_handle();
// Registers a plain window class of this module for the program's hidden
// windows; a class already registered is fine.
void register_hidden_class(const wchar_t* name, WNDPROC proc);

// Window part (host.cpp).
// Closes a window now (the close sequence).
void close_window(int32_t id);
// Fades the window in from transparent to its alpha (after its first page
// has loaded); does nothing unless a fade is pending.
void fade_in(WindowRecord* rec);
// Shows the first window again after the tray icon it was hidden to is gone:
// minimised, so that it stays reachable from the task bar.
void tray_icon_lost();

// COM (apartment.cpp): the UI thread's single-threaded apartment, which the
// web view and the shell want. A thread that has one already keeps it.
void com_enter();

// DPI (dpi.cpp). Per-monitor awareness for the process, and the DPI of a
// window, a monitor or the system (96 where nothing better is known).
void dpi_make_aware();
UINT dpi_of_window(HWND hwnd);
UINT dpi_of_monitor(HMONITOR monitor);
UINT dpi_of_system();
// dpi_scale from a DPI: dpi / 96.
inline float scale_of(UINT dpi) { return static_cast<float>(dpi) / 96.0f; }

// Frameless windows (frameless.cpp): rounded corners, the resize borders,
// the size a maximised window may take, and moving the window by the page.
void round_corners(WindowRecord* rec);
void update_corner_region(WindowRecord* rec);
LRESULT frameless_hit_test(WindowRecord* rec, LPARAM lparam);
void limit_maximised(HWND hwnd, MINMAXINFO* info);

// The program's icon (icons.cpp): resource 1 at the window's and the tray's
// sizes; the system's application icon when the program has none.
void load_program_icons();
HICON tray_icon_from_file(const std::wstring& path, UINT dpi);

// Tray part (tray.cpp). The icon shows while the shell has accepted it.
bool tray_shown();
// The message the icon's events arrive with, at the tray's hidden window;
// the shell encodes them as NOTIFYICON_VERSION_4 when tray_version4().
inline constexpr UINT kTrayMessage = WM_USER + 1;
bool tray_version4();
// The tray's hidden window and its menu (null while there is none).
HWND tray_window();
HMENU tray_menu();

}  // namespace tarv::gui
