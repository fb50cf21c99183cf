// UTF-8 <-> UTF-16 for Windows calls. Texts are UTF-8 everywhere in the
// program; each call into Windows converts at its edge. Header-only, so that
// the helper programs can use it without the runtime. Bytes that are not
// UTF-8 become U+FFFD.
#pragma once

#include <windows.h>

#include <cstring>
#include <string>

inline std::wstring utf8_to_wide(const char* text, size_t length) {
    if (length == 0) return std::wstring();
    const int n = MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0);
    if (n <= 0) return std::wstring();
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n);
    return out;
}

inline std::wstring utf8_to_wide(const char* text) { return text ? utf8_to_wide(text, std::strlen(text)) : L""; }
inline std::wstring utf8_to_wide(const std::string& text) { return utf8_to_wide(text.data(), text.size()); }

inline std::string wide_to_utf8(const wchar_t* text, size_t length) {
    if (length == 0) return std::string();
    const int n = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return std::string();
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), n, nullptr, nullptr);
    return out;
}

inline std::string wide_to_utf8(const wchar_t* text) { return text ? wide_to_utf8(text, wcslen(text)) : ""; }
inline std::string wide_to_utf8(const std::wstring& text) { return wide_to_utf8(text.data(), text.size()); }
