// DPI awareness and the DPI of windows, monitors and the system. The
// functions came with later Windows versions, so each is looked up when it
// is first needed; older systems fall back to the screen's device context.
#include "gui/win32/host_internal.h"

namespace tarv::gui {

namespace {

using SetContextFn = BOOL(WINAPI*)(DPI_AWARENESS_CONTEXT);
using SetAwareFn = BOOL(WINAPI*)();
using DpiForWindowFn = UINT(WINAPI*)(HWND);
using DpiForSystemFn = UINT(WINAPI*)();
// shcore.dll: GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y).
using DpiForMonitorFn = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);

template <typename Fn>
Fn user32_function(const char* name) {
    HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

UINT screen_dpi() {
    HDC screen = GetDC(nullptr);
    const int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 0;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

}  // namespace

void dpi_make_aware() {
    // The manifest asks for per-monitor awareness already; this covers a
    // program started without it. A refusal (awareness already set, or a
    // system that does not know the context) is not an error.
    if (auto set_context = user32_function<SetContextFn>("SetProcessDpiAwarenessContext")) {
        for (DPI_AWARENESS_CONTEXT c : {DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2,
                                        DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE, DPI_AWARENESS_CONTEXT_SYSTEM_AWARE}) {
            if (set_context(c)) return;
        }
    }
    if (auto set_aware = user32_function<SetAwareFn>("SetProcessDPIAware")) set_aware();
}

UINT dpi_of_window(HWND hwnd) {
    static const auto for_window = user32_function<DpiForWindowFn>("GetDpiForWindow");
    if (hwnd && for_window) {
        if (const UINT dpi = for_window(hwnd)) return dpi;
    }
    return dpi_of_system();
}

UINT dpi_of_monitor(HMONITOR monitor) {
    static HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    static const auto for_monitor =
        shcore ? reinterpret_cast<DpiForMonitorFn>(reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
               : nullptr;
    UINT x = 0, y = 0;
    if (monitor && for_monitor && SUCCEEDED(for_monitor(monitor, 0 /* MDT_EFFECTIVE_DPI */, &x, &y)) && x) return x;
    return dpi_of_system();
}

UINT dpi_of_system() {
    static const auto for_system = user32_function<DpiForSystemFn>("GetDpiForSystem");
    if (for_system) {
        if (const UINT dpi = for_system()) return dpi;
    }
    return screen_dpi();
}

}  // namespace tarv::gui
