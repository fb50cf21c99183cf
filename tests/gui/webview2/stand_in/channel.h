// The stand-in runtime's two channels, as the tests use them (README.md):
// commands go in as WM_COPYDATA to the stand-in's message-only window, and
// what the host asked comes out as lines of a log file. Both carry
// tab-separated UTF-8 fields in which '\\', tab, line breaks and other
// control characters are escaped.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

inline constexpr wchar_t kStandInWindowClass[] = L"TarvWebViewStandIn";
inline constexpr ULONG_PTR kStandInCommand = 0x54415256;
// The environment variables the stand-in reads when an environment is made.
inline constexpr wchar_t kStandInLogVariable[] = L"TARV_WEBVIEW_STAND_IN_LOG";
inline constexpr wchar_t kStandInWithoutVariable[] = L"TARV_WEBVIEW_STAND_IN_WITHOUT";

inline std::string stand_in_escape(std::string_view field) {
    static const char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(field.size());
    for (const char c : field) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '\\')
            out += "\\\\";
        else if (c == '\t')
            out += "\\t";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (u < 0x20 || u == 0x7F)
            out += std::string("\\x") + hex[u >> 4] + hex[u & 15];
        else
            out += c;
    }
    return out;
}

inline std::string stand_in_unescape(std::string_view field) {
    auto digit = [](char c) { return c <= '9' ? c - '0' : (c & ~0x20) - 'A' + 10; };
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char e = field[++i];
        if (e == 't')
            out += '\t';
        else if (e == 'n')
            out += '\n';
        else if (e == 'r')
            out += '\r';
        else if (e == 'x' && i + 2 < field.size()) {
            out += static_cast<char>(digit(field[i + 1]) * 16 + digit(field[i + 2]));
            i += 2;
        } else
            out += e;
    }
    return out;
}

// One line: fields escaped and joined by tabs (no line break).
inline std::string stand_in_line(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) line += (i ? "\t" : "") + stand_in_escape(fields[i]);
    return line;
}

inline std::vector<std::string> stand_in_fields(std::string_view line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        fields.push_back(stand_in_unescape(line.substr(start, tab == std::string_view::npos ? tab : tab - start)));
        if (tab == std::string_view::npos) return fields;
        start = tab + 1;
    }
}

// The command window of the stand-in loaded in process pid; null if none.
inline HWND stand_in_window(DWORD pid) {
    const std::wstring title = std::to_wstring(pid);
    return FindWindowExW(HWND_MESSAGE, nullptr, kStandInWindowClass, title.c_str());
}

// Sends one command and waits until the stand-in has raised its events and
// the host's handlers have returned. 1: done; 0: refused (unknown command,
// wrong arguments, no web view); -1: no stand-in in that process; -2: no
// answer within the time.
inline int stand_in_send(DWORD pid, const std::vector<std::string>& fields, UINT timeout_ms = 10000) {
    HWND window = stand_in_window(pid);
    if (!window) return -1;
    std::string text = stand_in_line(fields);
    COPYDATASTRUCT data{kStandInCommand, static_cast<DWORD>(text.size()), text.data()};
    DWORD_PTR result = 0;
    if (!SendMessageTimeoutW(window, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL, timeout_ms, &result))
        return -2;
    return result == 1 ? 1 : 0;
}

// The log's lines, each split into its fields.
inline std::vector<std::vector<std::string>> stand_in_read_log(const std::wstring& path) {
    std::vector<std::vector<std::string>> lines;
    HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return lines;
    std::string text;
    char buf[65536];
    DWORD n = 0;
    while (ReadFile(f, buf, sizeof buf, &n, nullptr) && n > 0) text.append(buf, n);
    CloseHandle(f);
    size_t start = 0;
    for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(stand_in_fields(std::string_view(text).substr(start, end - start)));
    return lines;
}
