#include "gui/win32/drop_files.h"

#include <shlobj.h>

#include <cstring>
#include <vector>

namespace tarv::gui {

HGLOBAL global_copy(const void* data, size_t size) {
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
    if (!block) return nullptr;
    void* p = GlobalLock(block);
    if (!p) {
        GlobalFree(block);
        return nullptr;
    }
    std::memcpy(p, data, size);
    GlobalUnlock(block);
    return block;
}

// A DROPFILES header, then the list of wide paths, each ended by NUL, the
// list by one more.
HGLOBAL drop_files_block(const std::wstring& path) {
    DROPFILES header{};
    header.pFiles = sizeof header;
    header.fWide = TRUE;
    std::vector<unsigned char> bytes(sizeof header + (path.size() + 2) * sizeof(wchar_t), 0);
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + sizeof header, path.data(), path.size() * sizeof(wchar_t));
    return global_copy(bytes.data(), bytes.size());
}

UINT preferred_drop_effect_format() { return RegisterClipboardFormatW(L"Preferred DropEffect"); }

HGLOBAL copy_effect_block() {
    const DWORD effect = DROPEFFECT_COPY;
    return global_copy(&effect, sizeof effect);
}

}  // namespace tarv::gui
