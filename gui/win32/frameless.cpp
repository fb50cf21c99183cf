// Frameless windows: rounded corners, the resize borders a frame would
// otherwise give, the size a maximised popup may take, and moving the
// window when the page asks.
#include <windows.h>

#include <windowsx.h>

#include "gui/win32/host_internal.h"

namespace tarv::gui {

namespace {

constexpr int kResizeBorder = 8;  // physical pixels, at any DPI
constexpr int kCornerRadius = 8;  // logical pixels
// Windows 11's own rounded corners: DWMWA_WINDOW_CORNER_PREFERENCE with
// DWMWCP_ROUND. Older systems refuse the attribute.
constexpr DWORD kCornerPreference = 33;
constexpr DWORD kCornerRound = 2;

// DwmSetWindowAttribute, looked up once (dwmapi's header brings in the COM
// types, whose names clash with the runtime's).
using SetAttributeFn = HRESULT(WINAPI*)(HWND, DWORD, LPCVOID, DWORD);

HRESULT set_window_attribute(HWND hwnd, DWORD attribute, const void* value, DWORD size) {
    static HMODULE dwm = LoadLibraryExW(L"dwmapi.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    static const auto set =
        dwm ? reinterpret_cast<SetAttributeFn>(reinterpret_cast<void*>(GetProcAddress(dwm, "DwmSetWindowAttribute")))
            : nullptr;
    return set ? set(hwnd, attribute, value, size) : E_NOTIMPL;
}

}  // namespace

void round_corners(WindowRecord* rec) {
    if (rec->transparent) return;  // the page draws its own shape
    const DWORD round = kCornerRound;
    const HRESULT hr = set_window_attribute(rec->hwnd, kCornerPreference, &round, sizeof round);
    // Without the compositor's corners a frameless window cuts its own; a
    // framed one keeps the frame the system draws.
    rec->rounded_by_region = FAILED(hr) && rec->frameless;
    update_corner_region(rec);
}

void update_corner_region(WindowRecord* rec) {
    if (!rec->rounded_by_region || !rec->hwnd) return;
    if (IsZoomed(rec->hwnd) || IsIconic(rec->hwnd)) {
        SetWindowRgn(rec->hwnd, nullptr, TRUE);  // square when it fills the screen
        return;
    }
    RECT r;
    if (!GetWindowRect(rec->hwnd, &r)) return;
    const int d = 2 * logical_to_physical(kCornerRadius, scale_of(dpi_of_window(rec->hwnd)));
    // The region's right and bottom edges are exclusive.
    HRGN region = CreateRoundRectRgn(0, 0, r.right - r.left + 1, r.bottom - r.top + 1, d, d);
    if (region && !SetWindowRgn(rec->hwnd, region, TRUE)) DeleteObject(region);  // the window owns it on success
}

LRESULT frameless_hit_test(WindowRecord* rec, LPARAM lparam) {
    const LRESULT inside = DefWindowProcW(rec->hwnd, WM_NCHITTEST, 0, lparam);
    if (inside != HTCLIENT || IsZoomed(rec->hwnd)) return inside;
    POINT p{GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    RECT client;
    if (!ScreenToClient(rec->hwnd, &p) || !GetClientRect(rec->hwnd, &client)) return inside;
    switch (border_hit(p.x, p.y, client.right, client.bottom, kResizeBorder)) {
        case Edge::TopLeft:
            return HTTOPLEFT;
        case Edge::Top:
            return HTTOP;
        case Edge::TopRight:
            return HTTOPRIGHT;
        case Edge::Left:
            return HTLEFT;
        case Edge::Right:
            return HTRIGHT;
        case Edge::BottomLeft:
            return HTBOTTOMLEFT;
        case Edge::Bottom:
            return HTBOTTOM;
        case Edge::BottomRight:
            return HTBOTTOMRIGHT;
        case Edge::None:
            break;
    }
    return inside;
}

void limit_maximised(HWND hwnd, MINMAXINFO* info) {
    // A maximised popup would cover the task bar: keep it to the work area
    // of its monitor.
    MONITORINFO m{};
    m.cbSize = sizeof m;
    if (!GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &m)) return;
    info->ptMaxPosition = {m.rcWork.left - m.rcMonitor.left, m.rcWork.top - m.rcMonitor.top};
    info->ptMaxSize = {m.rcWork.right - m.rcWork.left, m.rcWork.bottom - m.rcWork.top};
}

void begin_drag(WindowRecord* rec) {
    if (!rec->hwnd || IsZoomed(rec->hwnd)) return;
    // The word arrives after the press; a button already released would
    // start a move that follows the pointer without a button held.
    const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
    if (!(GetAsyncKeyState(primary) & 0x8000)) return;
    POINT p;
    if (!GetCursorPos(&p)) return;
    ReleaseCapture();
    // The system's move loop, as for a press on a title bar; it starts from
    // where the pointer is.
    SendMessageW(rec->hwnd, WM_NCLBUTTONDOWN, HTCAPTION, MAKELPARAM(p.x, p.y));
}

}  // namespace tarv::gui
