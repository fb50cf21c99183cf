#include <windows.h>

#include "index/check.h"
#include "text/utf16_win32.h"

namespace tarv_index {

// Still there and not a folder. The index holds no reparse point (the walk
// reports none), so what stands at the path is the file that was listed or
// one put in its place.
bool still_a_file(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    return GetFileAttributesExW(utf8_to_wide(path).c_str(), GetFileExInfoStandard, &data) &&
           !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::string path_key(const std::string& path) {
    std::wstring w = utf8_to_wide(path);
    if (!w.empty()) CharUpperBuffW(w.data(), DWORD(w.size()));
    return wide_to_utf8(w);
}

}  // namespace tarv_index
