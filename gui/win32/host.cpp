// Win32 backend of the GUI host: start-up, windows and their options, the
// window procedure, the fade-in, the close sequence, visibility and the
// message loop. Everything runs on the UI thread. Beside it: DPI, frameless
// windows, icons, the tray, the instance, the clipboard and the web view.
#include "gui/gui.h"
#include "gui/win32/host_internal.h"
#include "runtime/handle.h"
#include "text/utf16_win32.h"

extern const unsigned char tarv_bridge_js[];

// shell32's (shobjidl.h, whose VARENUM names clash with the runtime's value
// types).
extern "C" __declspec(dllimport) HRESULT WINAPI SetCurrentProcessExplicitAppUserModelID(PCWSTR app_id);

namespace tarv::gui {

namespace {

constexpr const wchar_t* kWindowClass = L"TarvLangWindow";
constexpr COLORREF kWindowColour = RGB(245, 245, 245);
// Closes a window without asking the close-request callback: the page's
// close word and gui_quit (WM_CLOSE is the system's request).
constexpr UINT kCloseNow = WM_APP + 1;
// The fade-in: from transparent to the window's alpha in 108 ms (18 steps of
// 6 ms), drawn on a timer instead of blocking the loop.
constexpr UINT_PTR kFadeTimer = 1;
constexpr UINT kFadeTickMs = 10;
constexpr ULONGLONG kFadeMs = 108;

HostState g_host;

void on_close_request(WindowRecord* rec) {
    WindowRecord* first = first_window();
    if (g_host.close_request && first == rec) {
        // The application decides what a close of its window means.
        Ref fn = Ref::borrow(g_host.close_request);  // the call may replace it
        Ref arg(value_int(rec->id));
        Value* argv[1] = {arg.get()};
        Ref ignored(value_call(fn, argv, 1));
        return;
    }
    close_window(rec->id);
}

void fade_step(WindowRecord* rec) {
    const ULONGLONG elapsed = GetTickCount64() - rec->fade_started;
    if (elapsed >= kFadeMs) {
        KillTimer(rec->hwnd, kFadeTimer);
        rec->fade_started = 0;
        SetLayeredWindowAttributes(rec->hwnd, 0, static_cast<BYTE>(rec->alpha), LWA_ALPHA);
        return;
    }
    SetLayeredWindowAttributes(rec->hwnd, 0, static_cast<BYTE>(rec->alpha * elapsed / kFadeMs), LWA_ALPHA);
}

void dpi_changed(WindowRecord* rec, WPARAM wparam, const RECT* suggested) {
    g_host.dpi = HIWORD(wparam);
    g_host.dpi_scale = scale_of(g_host.dpi);
    SetWindowPos(rec->hwnd, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    update_corner_region(rec);
    webview_resize(rec->view);  // also when the size stayed (no WM_SIZE)
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg == WM_NCCREATE) {
        auto* rec = static_cast<WindowRecord*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(rec));
        if (rec) rec->hwnd = hwnd;
        return DefWindowProcW(hwnd, msg, wparam, lparam);
    }
    auto* rec = reinterpret_cast<WindowRecord*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!rec) return DefWindowProcW(hwnd, msg, wparam, lparam);
    switch (msg) {
        case WM_CREATE:
            rec->view = webview_create(
                WebViewStart{rec->id, hwnd, rec->devtools,
                             format_bridge_script(reinterpret_cast<const char*>(tarv_bridge_js), rec->id)});
            return 0;
        case WM_NCDESTROY:
            // The record may be deleted next: nothing may reach it through
            // the window any more.
            SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
            rec->hwnd = nullptr;
            break;
        case WM_SIZE:
            update_corner_region(rec);
            webview_resize(rec->view);
            if (wparam == SIZE_MINIMIZED) {
                webview_visible(rec->view, false);
            } else if (wparam == SIZE_RESTORED || wparam == SIZE_MAXIMIZED) {
                webview_visible(rec->view, IsWindowVisible(hwnd) != FALSE);
            }
            return 0;
        case WM_SHOWWINDOW:
            webview_visible(rec->view, wparam != FALSE && !IsIconic(hwnd));
            break;
        case WM_SETFOCUS:
            webview_focus(rec->view);
            return 0;
        case WM_CLOSE:
            on_close_request(rec);
            return 0;
        case kCloseNow:
            close_window(rec->id);
            return 0;
        case WM_NCCALCSIZE:
            // The client area is the whole window.
            if (wparam && rec->frameless && !rec->transparent) return 0;
            break;
        case WM_NCHITTEST:
            if (rec->frameless && !rec->transparent && rec->resizable) return frameless_hit_test(rec, lparam);
            break;
        case WM_GETMINMAXINFO:
            if (rec->frameless) {
                limit_maximised(hwnd, reinterpret_cast<MINMAXINFO*>(lparam));
                return 0;
            }
            break;
        case WM_DPICHANGED:
            dpi_changed(rec, wparam, reinterpret_cast<const RECT*>(lparam));
            return 0;
        case WM_TIMER:
            if (wparam == kFadeTimer) {
                fade_step(rec);
                return 0;
            }
            break;
        default:
            break;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

// The work area of the primary monitor, where a new window is centred, and
// that monitor's DPI.
Rect primary_work_area(UINT* dpi) {
    HMONITOR monitor = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    MONITORINFO m{};
    m.cbSize = sizeof m;
    RECT work{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (monitor && GetMonitorInfoW(monitor, &m)) work = m.rcWork;
    *dpi = dpi_of_monitor(monitor);
    return Rect{work.left, work.top, work.right - work.left, work.bottom - work.top};
}

}  // namespace

void call_with_text(Value* fn, const std::string& text) {
    Ref callee = Ref::borrow(fn);
    Ref arg(value_string_n(text.data(), text.size()));
    Value* argv[1] = {arg.get()};
    Ref ignored(value_call(callee, argv, 1));
}

WindowRecord::~WindowRecord() { release_bindings(bindings); }

HostState& host() { return g_host; }

Bindings& bindings_of(WindowRecord* rec) { return rec->bindings; }

bool has_system_window(WindowRecord* rec) { return rec->hwnd != nullptr; }

HostBase& host_base() { return g_host; }

HINSTANCE module_handle() { return GetModuleHandleW(nullptr); }

void register_hidden_class(const wchar_t* name, WNDPROC proc) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = proc;
    wc.hInstance = module_handle();
    wc.lpszClassName = name;
    RegisterClassExW(&wc);  // fails harmlessly when already registered
}

WindowRecord* find_window(int32_t id) {
    auto it = g_host.windows.find(id);
    return it == g_host.windows.end() ? nullptr : it->second.get();
}

WindowRecord* first_window() { return g_host.windows.empty() ? nullptr : g_host.windows.begin()->second.get(); }

void close_window(int32_t id) {
    auto it = g_host.windows.find(id);
    if (it == g_host.windows.end()) return;
    std::unique_ptr<WindowRecord> rec = std::move(it->second);
    g_host.windows.erase(it);
    webview_close(rec->view);
    rec->view = nullptr;
    if (HWND hwnd = rec->hwnd) {
        KillTimer(hwnd, kFadeTimer);
        DestroyWindow(hwnd);
    }
    rec.reset();  // releases the bindings and the waiting page text
}

void post_close(int32_t id) {
    WindowRecord* rec = find_window(id);
    if (rec && rec->hwnd) PostMessageW(rec->hwnd, kCloseNow, 0, 0);
}

void fade_in(WindowRecord* rec) {
    if (!rec->fade_pending || !rec->hwnd) return;
    rec->fade_pending = false;
    rec->fade_started = GetTickCount64();
    SetLayeredWindowAttributes(rec->hwnd, 0, 0, LWA_ALPHA);
    if (!SetTimer(rec->hwnd, kFadeTimer, kFadeTickMs, nullptr)) {
        rec->fade_started = 0;
        SetLayeredWindowAttributes(rec->hwnd, 0, static_cast<BYTE>(rec->alpha), LWA_ALPHA);
    }
}

void page_loaded(int32_t window_id) {
    if (WindowRecord* rec = find_window(window_id)) fade_in(rec);
}

void tray_icon_lost() {
    WindowRecord* rec = first_window();
    if (!rec || !rec->hwnd || IsWindowVisible(rec->hwnd)) return;
    // Hidden to a tray icon that is gone: back on the task bar, minimised.
    ShowWindow(rec->hwnd, SW_SHOWMINNOACTIVE);
}

}  // namespace tarv::gui

using namespace tarv::gui;

void gui_set_app_id(const char* app_id) {
    // Set before the first window and tray icon, which take the process's id.
    if (app_id && *app_id) SetCurrentProcessExplicitAppUserModelID(utf8_to_wide(app_id).c_str());
}

Value* gui_init() {
    if (g_host.initialised) return value_bool(true);
    dpi_make_aware();
    g_host.dpi = dpi_of_system();
    g_host.dpi_scale = scale_of(g_host.dpi);
    com_enter();
    load_program_icons();
    if (!g_host.window_brush) g_host.window_brush = CreateSolidBrush(kWindowColour);
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = module_handle();
    wc.hIcon = g_host.app_icon;
    wc.hIconSm = g_host.app_icon_small;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    wc.hbrBackground = g_host.window_brush;
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) return value_bool(false);
    g_host.initialised = true;
    return value_bool(true);
}

Value* tarv::gui::open_window(int32_t id, const std::string& title, const WindowOptions& opts, int64_t lw, int64_t lh) {
    auto rec = new_window_record<WindowRecord>(id, opts);
    UINT dpi = 96;
    const Rect work = primary_work_area(&dpi);
    g_host.dpi = dpi;
    g_host.dpi_scale = scale_of(dpi);
    const Rect place = window_placement(opts, lw, lh, g_host.dpi_scale, work);

    DWORD style = WS_OVERLAPPEDWINDOW;
    DWORD ex_style = 0;
    if (opts.given) {
        if (rec->frameless) {
            // No frame at all (a captioned style would get one from the
            // window manager under Wine); the system menu and the minimise
            // box keep Alt+Space and the task bar button working.
            style = WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX;
            if (rec->resizable) style |= WS_MAXIMIZEBOX;
        } else if (!rec->resizable) {
            style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
        }
        if (rec->topmost) ex_style |= WS_EX_TOPMOST;
        if (rec->frameless || rec->alpha < 255) ex_style |= WS_EX_LAYERED;
        // Clicks pass through only a layered window.
        if (rec->click_through) ex_style |= WS_EX_TRANSPARENT | WS_EX_LAYERED;
    }
    WindowRecord* parent = rec->parent_id > 0 ? find_window(rec->parent_id) : nullptr;
    const std::wstring title_text = utf8_to_wide(title);

    WindowRecord* raw = rec.get();
    HWND hwnd = CreateWindowExW(ex_style, kWindowClass, title_text.c_str(), style, place.x, place.y, place.width,
                                place.height, parent ? parent->hwnd : nullptr, nullptr, module_handle(), raw);
    if (!hwnd) return value_int(0);  // the record goes; its id stays used
    g_host.dpi = dpi_of_window(hwnd);
    g_host.dpi_scale = scale_of(g_host.dpi);
    round_corners(raw);
    g_host.windows.emplace(id, std::move(rec));
    if (raw->frameless && !raw->transparent) {
        // The frame is recomputed without a non-client area.
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED | SWP_NOOWNERZORDER);
    }
    // A frameless window stays transparent until its page has loaded; a
    // window without a web view has no page to wait for.
    raw->fade_pending = raw->frameless && !raw->transparent && raw->view != nullptr;
    // A layered window shows nothing until it has an alpha.
    if (ex_style & WS_EX_LAYERED) {
        SetLayeredWindowAttributes(hwnd, 0, static_cast<BYTE>(raw->fade_pending ? 0 : raw->alpha), LWA_ALPHA);
    }
    ShowWindow(hwnd, SW_SHOW);
    UpdateWindow(hwnd);
    return value_int(id);
}

Value* gui_set_html(Value* html) {
    WindowRecord* rec = first_window();
    if (!rec || !html || !value_is_string(html)) return value_null();
    webview_show_page(rec->view, value_text(html));
    return value_null();
}

Value* gui_set_visible(Value* flag) {
    WindowRecord* rec = first_window();
    if (!rec || !rec->hwnd) return value_null();
    if (flag && value_truthy(flag)) {
        // Back from the tray or the task bar, in front, with the keyboard
        // focus (WM_SETFOCUS hands it to the page).
        // A window that is shown but covered may be refused the front by
        // SetForegroundWindow alone (a window manager under Wine keeps the
        // focus where it is, and a minimise with a restore right after it
        // can reach the window manager as nothing at all); shown afresh it
        // comes there, as a hidden one does.
        if (IsWindowVisible(rec->hwnd) && !IsIconic(rec->hwnd) && GetForegroundWindow() != rec->hwnd)
            ShowWindow(rec->hwnd, SW_HIDE);
        ShowWindow(rec->hwnd, IsIconic(rec->hwnd) ? SW_RESTORE : SW_SHOW);
        SetForegroundWindow(rec->hwnd);
    } else if (tray_shown()) {
        ShowWindow(rec->hwnd, SW_HIDE);
    } else {
        // No tray icon to bring it back from: keep it on the task bar.
        ShowWindow(rec->hwnd, SW_MINIMIZE);
    }
    return value_null();
}

Value* gui_window_in_front() {
    WindowRecord* rec = first_window();
    if (!rec || !rec->hwnd) return value_bool(false);
    return value_bool(IsWindowVisible(rec->hwnd) && !IsIconic(rec->hwnd) && GetForegroundWindow() == rec->hwnd);
}

Value* gui_quit() {
    value_release(gui_tray_remove());
    for (const auto& [id, rec] : g_host.windows) {
        if (rec->hwnd) post_close(id);
    }
    return value_null();
}

Value* gui_run() {
    // The loop ends once no window remains and the tray icon is gone, or on
    // a quit message.
    MSG msg;
    while (!g_host.windows.empty() || tray_shown()) {
        const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
        if (got == 0 || got == -1) break;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return value_null();
}
