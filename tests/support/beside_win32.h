// Windows tests find the programs they start beside themselves (the build
// puts every program into one folder).
#pragma once

#include <windows.h>

#include <string>

#include "text/utf16_win32.h"

// NAME in the folder of the running test program, as a UTF-8 path.
inline std::string program_beside_me(const char* name) {
    wchar_t buf[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buf, 32768);
    std::wstring path(buf, n);
    const size_t slash = path.find_last_of(L"\\/");
    path = (slash == std::wstring::npos ? std::wstring(L".") : path.substr(0, slash)) + L"\\";
    return wide_to_utf8(path) + name;
}
