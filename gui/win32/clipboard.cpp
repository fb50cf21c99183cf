// The system clipboard: text as CF_UNICODETEXT, a file also as CF_HDROP,
// as Explorer puts a copied file there. The system keeps it after the
// program ends.
#include <string>
#include <vector>

#include "gui/gui.h"
#include "gui/win32/drop_files.h"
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

HGLOBAL unicode_text(const std::wstring& wide) {
    return global_copy(wide.c_str(), (wide.size() + 1) * sizeof(wchar_t));
}

struct Entry {
    UINT format;
    HGLOBAL block;
};

// Replaces what the clipboard holds with the entries. The system owns a
// block once it is placed; the others are freed here.
bool place(std::vector<Entry> entries) {
    bool placed = true;
    for (const Entry& e : entries) placed = placed && e.format != 0 && e.block != nullptr;
    WindowRecord* first = first_window();
    if (placed && open_clipboard(first ? first->hwnd : nullptr)) {
        EmptyClipboard();
        for (Entry& e : entries) {
            if (!placed || !SetClipboardData(e.format, e.block)) {
                placed = false;
                continue;
            }
            e.block = nullptr;
        }
        CloseClipboard();
    } else {
        placed = false;
    }
    for (const Entry& e : entries)
        if (e.block) GlobalFree(e.block);
    return placed;
}

// A drive letter with ":" and "\\" or "/", or a UNC path (two slashes of
// either kind and a name): a path that names one file wherever we run.
bool is_absolute(const std::wstring& p) {
    const auto slash = [](wchar_t c) { return c == L'\\' || c == L'/'; };
    const bool drive = p.size() >= 3 && ((p[0] >= L'A' && p[0] <= L'Z') || (p[0] >= L'a' && p[0] <= L'z')) &&
                       p[1] == L':' && slash(p[2]);
    return drive || (p.size() >= 3 && slash(p[0]) && slash(p[1]) && !slash(p[2]));
}

// The wide form of a UTF-8 string Value, or nothing.
bool wide_of(Value* v, std::wstring* out) {
    if (!v || !value_is_string(v)) return false;
    const std::string bytes = value_text(v);
    if (!tarv_text::utf8_valid(bytes)) return false;
    *out = utf8_to_wide(bytes);
    return bytes.empty() || !out->empty();
}

}  // namespace

}  // namespace tarv::gui

Value* gui_clipboard_set_text(Value* text) {
    using namespace tarv::gui;
    std::wstring wide;
    if (!host().initialised || !wide_of(text, &wide)) return value_bool(false);
    return value_bool(place({{CF_UNICODETEXT, unicode_text(wide)}}));
}

Value* gui_clipboard_set_file(Value* text, Value* path) {
    using namespace tarv::gui;
    std::wstring wide_text;
    std::wstring wide_path;
    if (!host().initialised || !wide_of(text, &wide_text) || !wide_of(path, &wide_path)) return value_bool(false);
    // Names are UTF-16 here: the UTF-8 path converts back to the very file.
    if (wide_path.find(L'\0') != std::wstring::npos || !is_absolute(wide_path)) return value_bool(false);
    // Pasted in Explorer, a copy (not a move) of the file.
    return value_bool(place({{CF_UNICODETEXT, unicode_text(wide_text)},
                             {CF_HDROP, drop_files_block(wide_path)},
                             {preferred_drop_effect_format(), copy_effect_block()}}));
}
