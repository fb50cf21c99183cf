/*
 * Turns the program's start at login on or off through a value under the current user's Run key in
 * the registry. autostart_command picks the setting out of argv, and autostart_main matches it and
 * calls write_value or remove_value. Both hand the Windows status back through a pointer, so that
 * a failure message can show its number.
 */
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/autostart.h"
#include "text/utf16_win32.h"

namespace app {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"tarvvovad";
// Only for messages: the same place as kRunKey and kValueName spelled out, so a change to either
// must be made here too.
constexpr const char* kShownName = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\tarvvovad";

// This program's full path; the buffer grows for paths beyond MAX_PATH.
std::wstring running_program() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return L"tarvvovad.exe";
        // A path that does not fit comes back cut, with n equal to the buffer size, so only a
        // smaller n proves it whole. Otherwise the buffer doubles from 260 to 520 characters and
        // so on.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

bool write_value(const std::wstring& command, LSTATUS* status) {
    HKEY key = nullptr;
    *status = RegCreateKeyExW(HKEY_CURRENT_USER, kRunKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr);
    if (*status != ERROR_SUCCESS) return false;
    // The size of a REG_SZ value is in bytes and counts the ending null: a command of 19
    // characters gives (19 + 1) * 2 = 40.
    const DWORD bytes = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
    *status = RegSetValueExW(key, kValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(command.c_str()), bytes);
    RegCloseKey(key);
    return *status == ERROR_SUCCESS;
}

// Done also when the key or the value was never there.
bool remove_value(LSTATUS* status) {
    HKEY key = nullptr;
    *status = RegOpenKeyExW(HKEY_CURRENT_USER, kRunKey, 0, KEY_SET_VALUE, &key);
    if (*status == ERROR_FILE_NOT_FOUND) return true;
    if (*status != ERROR_SUCCESS) return false;
    *status = RegDeleteValueW(key, kValueName);
    RegCloseKey(key);
    return *status == ERROR_SUCCESS || *status == ERROR_FILE_NOT_FOUND;
}

}  // namespace

// The quotes keep a path with spaces together as one word, apart from --hidden.
std::string autostart_run_command(const std::string& program_path) { return "\"" + program_path + "\" --hidden"; }

int autostart_main(const char* setting) {
    LSTATUS status = ERROR_SUCCESS;
    if (setting && std::strcmp(setting, "on") == 0) {
        const std::wstring command = utf8_to_wide(autostart_run_command(wide_to_utf8(running_program())));
        if (!write_value(command, &status)) {
            std::fprintf(stderr, "无法写入登录时自动启动项 %s：Windows 错误 %ld\n", kShownName,
                         static_cast<long>(status));
            return 1;
        }
        std::fprintf(stderr, "已开启登录时自动启动（%s）。\n", kShownName);
        return 0;
    }
    if (setting && std::strcmp(setting, "off") == 0) {
        if (!remove_value(&status)) {
            std::fprintf(stderr, "无法删除登录时自动启动项 %s：Windows 错误 %ld\n", kShownName,
                         static_cast<long>(status));
            return 1;
        }
        std::fprintf(stderr, "已关闭登录时自动启动。\n");
        return 0;
    }
    std::fprintf(stderr, "用法：tarvvovad --autostart on|off\n");
    return 2;
}

// Exactly one word must follow --autostart; with none or several, the null setting matches neither
// word and leads to the usage line and 2.
int autostart_command(int argc, char** argv) { return autostart_main(argc == 3 ? argv[2] : nullptr); }

}  // namespace app
