// The program's own icon: resource 1 of the program (built from
// gui/icons), at the sizes the window and the tray show; the system's
// application icon when the program carries none.
#include "gui/win32/host_internal.h"

namespace tarv::gui {

namespace {

constexpr int kProgramIcon = 1;

using MetricsForDpiFn = int(WINAPI*)(int, UINT);

// A system metric at a given DPI (Windows 10 and later), else scaled from
// the system's.
int metric_at(int index, UINT dpi) {
    static HMODULE user32 = GetModuleHandleW(L"user32.dll");
    static const auto for_dpi = user32 ? reinterpret_cast<MetricsForDpiFn>(
                                             reinterpret_cast<void*>(GetProcAddress(user32, "GetSystemMetricsForDpi")))
                                       : nullptr;
    if (for_dpi) return for_dpi(index, dpi);
    return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(dpi_of_system()));
}

HICON resource_icon(int size) {
    return static_cast<HICON>(
        LoadImageW(module_handle(), MAKEINTRESOURCEW(kProgramIcon), IMAGE_ICON, size, size, LR_DEFAULTCOLOR));
}

}  // namespace

void load_program_icons() {
    HostState& h = host();
    const UINT dpi = dpi_of_system();
    if (!h.app_icon) h.app_icon = resource_icon(metric_at(SM_CXICON, dpi));
    if (!h.app_icon_small) h.app_icon_small = resource_icon(metric_at(SM_CXSMICON, dpi));
    if (!h.app_icon) h.app_icon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512) /* IDI_APPLICATION */);
    if (!h.app_icon_small) h.app_icon_small = LoadIconW(nullptr, MAKEINTRESOURCEW(32512) /* IDI_APPLICATION */);
}

HICON tray_icon_from_file(const std::wstring& path, UINT dpi) {
    const int size = metric_at(SM_CXSMICON, dpi);
    return static_cast<HICON>(LoadImageW(nullptr, path.c_str(), IMAGE_ICON, size, size, LR_LOADFROMFILE));
}

}  // namespace tarv::gui
