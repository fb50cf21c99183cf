// The notification-area icon and its menu. The icon belongs to a hidden
// window of its own, so that it keeps working whatever happens to the
// program's windows, and it hears the shell's TaskbarCreated broadcast: when
// Explorer restarts, every icon is gone and is added again.
#include <windows.h>

#include <shellapi.h>
#include <windowsx.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "gui/gui.h"
#include "gui/win32/host_internal.h"
#include "text/utf16_win32.h"
#include "text/utf8.h"

namespace tarv::gui {

namespace {

constexpr const wchar_t* kTrayClass = L"TarvvovadTray";
constexpr UINT kIconId = 1;

struct Tray {
    HWND hwnd = nullptr;
    UINT taskbar_created = 0;  // the shell's broadcast after Explorer (re)starts
    bool wanted = false;       // from gui_tray_add until gui_tray_remove
    bool shown = false;        // the shell holds the icon
    bool version4 = false;     // the shell speaks NOTIFYICON_VERSION_4
    NOTIFYICONDATAW data{};
    HICON file_icon = nullptr;  // loaded from the icon file; owned
    HMENU menu = nullptr;
    std::vector<MenuEntry> entries;
    Value* callback = nullptr;  // one reference
};

Tray g_tray;

void emit_event(const std::string& text) {
    if (g_tray.callback) call_with_text(g_tray.callback, text);
}

std::string label_of(UINT command) {
    for (const MenuEntry& e : g_tray.entries) {
        if (!e.separator && e.id == static_cast<int>(command)) return e.label;
    }
    return "menu";
}

void destroy_menu() {
    if (g_tray.menu) DestroyMenu(g_tray.menu);
    g_tray.menu = nullptr;
    g_tray.entries.clear();
}

void show_menu(POINT at) {
    if (!g_tray.menu) {
        emit_event("rightclick");
        return;
    }
    // The menu closes on a click elsewhere only while its owner is the
    // foreground window, and the message after it lets it close at once.
    SetForegroundWindow(g_tray.hwnd);
    const UINT command = static_cast<UINT>(TrackPopupMenu(g_tray.menu, TPM_RETURNCMD | TPM_NONOTIFY | TPM_RIGHTBUTTON,
                                                          at.x, at.y, 0, g_tray.hwnd, nullptr));
    PostMessageW(g_tray.hwnd, WM_NULL, 0, 0);
    emit_event(command >= static_cast<UINT>(kMenuFirstId) ? label_of(command) : std::string("menu"));
}

void on_icon_event(WPARAM wparam, LPARAM lparam) {
    if (!g_tray.callback) return;  // no callback: no event and no menu
    const UINT event = g_tray.version4 ? LOWORD(lparam) : static_cast<UINT>(lparam);
    if (g_tray.version4) {
        // Version 4: a selection (mouse or keyboard) and a context menu
        // request, with the icon's position in wparam.
        if (event == NIN_SELECT || event == NIN_KEYSELECT) {
            emit_event("click");
        } else if (event == WM_CONTEXTMENU) {
            show_menu(POINT{GET_X_LPARAM(wparam), GET_Y_LPARAM(wparam)});
        }
        return;
    }
    if (event == WM_LBUTTONUP) {
        emit_event("click");
    } else if (event == WM_RBUTTONUP) {
        POINT p{};
        GetCursorPos(&p);
        show_menu(p);
    }
}

// Hands the icon to the shell; version 4 when the shell knows it.
bool add_icon() {
    g_tray.data.uVersion = 0;
    g_tray.shown = Shell_NotifyIconW(NIM_ADD, &g_tray.data) != FALSE;
    g_tray.version4 = false;
    if (g_tray.shown) {
        g_tray.data.uVersion = NOTIFYICON_VERSION_4;
        g_tray.version4 = Shell_NotifyIconW(NIM_SETVERSION, &g_tray.data) != FALSE;
    }
    return g_tray.shown;
}

LRESULT CALLBACK tray_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == kTrayMessage) {
        on_icon_event(wparam, lparam);
        return 0;
    }
    if (msg == g_tray.taskbar_created && g_tray.taskbar_created) {
        if (g_tray.wanted) {
            add_icon();
            if (!g_tray.shown) tray_icon_lost();
        }
        return 0;
    }
    if (msg == WM_COMMAND && LOWORD(wparam) >= kMenuFirstId && g_tray.callback) {
        emit_event(label_of(LOWORD(wparam)));
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

bool make_tray_window() {
    if (g_tray.hwnd) return true;
    register_hidden_class(kTrayClass, tray_proc);
    // A top-level window (never shown): message-only windows miss the
    // shell's broadcasts.
    g_tray.hwnd = CreateWindowExW(WS_EX_TOOLWINDOW, kTrayClass, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                  module_handle(), nullptr);
    if (!g_tray.hwnd) return false;
    g_tray.taskbar_created = RegisterWindowMessageW(L"TaskbarCreated");
    // An elevated program still hears the shell, which runs without.
    if (g_tray.taskbar_created) ChangeWindowMessageFilterEx(g_tray.hwnd, g_tray.taskbar_created, MSGFLT_ALLOW, nullptr);
    return true;
}

// Menu labels show as they are: '&' would otherwise mark a shortcut letter.
std::wstring menu_text(const std::string& label) {
    std::wstring text;
    for (wchar_t c : utf8_to_wide(tarv_text::utf8_repaired(label))) {
        if (c == L'&') text += L'&';
        text += c;
    }
    return text;
}

}  // namespace

bool tray_shown() { return g_tray.wanted && g_tray.shown; }

bool tray_version4() { return g_tray.version4; }

HWND tray_window() { return g_tray.hwnd; }

HMENU tray_menu() { return g_tray.menu; }

}  // namespace tarv::gui

using namespace tarv::gui;

Value* gui_tray_add(Value* title, Value* icon_path) {
    if (host().windows.empty()) return value_bool(false);
    if (g_tray.wanted) value_release(gui_tray_remove());
    if (!make_tray_window()) return value_bool(false);

    NOTIFYICONDATAW& d = g_tray.data;
    d = NOTIFYICONDATAW{};
    d.cbSize = sizeof d;
    d.hWnd = g_tray.hwnd;
    d.uID = kIconId;
    // NIF_SHOWTIP: version 4 shows the plain tooltip only when asked.
    d.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP | NIF_SHOWTIP;
    d.uCallbackMessage = kTrayMessage;
    d.hIcon = host().app_icon_small ? host().app_icon_small
                                    : LoadIconW(nullptr, MAKEINTRESOURCEW(32512) /* IDI_APPLICATION */);
    if (icon_path && value_is_string(icon_path) && string_length(icon_path) > 0) {
        // A relative name is looked up in the current folder.
        g_tray.file_icon = tray_icon_from_file(utf8_to_wide(value_text(icon_path)), dpi_of_system());
        if (g_tray.file_icon) d.hIcon = g_tray.file_icon;
    }
    if (title && value_is_string(title)) {
        const std::wstring tip = utf8_to_wide(cut_tooltip(value_text(title), 127));
        tip.copy(d.szTip, std::min(tip.size(), std::size(d.szTip) - 1));
    }
    g_tray.wanted = true;
    return value_bool(add_icon());
}

Value* gui_tray_set_menu(Value* items) {
    std::optional<std::vector<MenuEntry>> entries = menu_entries_from(items);
    if (!entries) return value_bool(false);
    destroy_menu();
    g_tray.menu = CreatePopupMenu();
    if (!g_tray.menu) return value_bool(false);
    for (const MenuEntry& e : *entries) {
        if (e.separator) {
            AppendMenuW(g_tray.menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuW(g_tray.menu, MF_STRING, static_cast<UINT_PTR>(e.id), menu_text(e.label).c_str());
        }
    }
    g_tray.entries = std::move(*entries);
    return value_bool(true);
}

Value* gui_tray_on_event(Value* fn) {
    set_callback(g_tray.callback, fn);
    return value_null();
}

Value* gui_tray_remove() {
    if (g_tray.shown) Shell_NotifyIconW(NIM_DELETE, &g_tray.data);
    g_tray.shown = false;
    g_tray.wanted = false;
    if (g_tray.file_icon) DestroyIcon(g_tray.file_icon);
    g_tray.file_icon = nullptr;
    destroy_menu();
    return value_null();
}
