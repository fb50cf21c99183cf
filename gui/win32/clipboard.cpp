// The system clipboard: the text as CF_UNICODETEXT. The system keeps it
// after the program ends.
#include <cstring>

#include "gui/gui.h"
#include "gui/win32/host_internal.h"
#include "text/utf16_win32.h"
#include "text/utf8.h"

namespace tarv::gui {

namespace {

// Another program may hold the clipboard for a moment (clipboard viewers
// read it after every change): a few short tries.
constexpr int kOpenTries = 5;
constexpr DWORD kOpenPauseMs = 10;

bool open_clipboard(HWND owner) {
    for (int i = 0; i < kOpenTries; ++i) {
        if (OpenClipboard(owner)) return true;
        Sleep(kOpenPauseMs);
    }
    return false;
}

}  // namespace

}  // namespace tarv::gui

Value* gui_clipboard_set_text(Value* text) {
    using namespace tarv::gui;
    if (!host().initialised || !text || !value_is_string(text)) return value_bool(false);
    const std::string bytes = value_text(text);
    if (!tarv_text::utf8_valid(bytes)) return value_bool(false);
    const std::wstring wide = utf8_to_wide(bytes);
    if (!bytes.empty() && wide.empty()) return value_bool(false);
    const size_t size = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return value_bool(false);
    if (void* p = GlobalLock(block)) {
        std::memcpy(p, wide.c_str(), size);
        GlobalUnlock(block);
    } else {
        GlobalFree(block);
        return value_bool(false);
    }
    WindowRecord* first = first_window();
    if (!open_clipboard(first ? first->hwnd : nullptr)) {
        GlobalFree(block);
        return value_bool(false);
    }
    EmptyClipboard();
    const bool placed = SetClipboardData(CF_UNICODETEXT, block) != nullptr;
    CloseClipboard();
    if (!placed) GlobalFree(block);  // the system owns it only once placed
    return value_bool(placed);
}
