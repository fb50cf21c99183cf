#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "app/modes/autostart.h"
#include "app/modes/help.h"
#include "text/utf16_win32.h"

namespace app {

namespace {

constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* kValueName = L"tarvvovad";
constexpr const char* kShownName = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run\\tarvvovad";

// This program's full path; the buffer grows for paths beyond MAX_PATH.
std::wstring running_program() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return L"tarvvovad.exe";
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

std::string windows_error(LSTATUS status) {
    return cli_words("Windows 错误 ", "Windows error ") + std::to_string(static_cast<long>(status));
}

}  // namespace

std::string autostart_run_command(const std::string& program_path) { return "\"" + program_path + "\" --hidden"; }

std::string autostart_place() { return kShownName; }

bool autostart_write(std::string* error) {
    LSTATUS status = ERROR_SUCCESS;
    if (write_value(utf8_to_wide(autostart_run_command(wide_to_utf8(running_program()))), &status)) return true;
    *error = windows_error(status);
    return false;
}

bool autostart_remove(std::string* error) {
    LSTATUS status = ERROR_SUCCESS;
    if (remove_value(&status)) return true;
    *error = windows_error(status);
    return false;
}

}  // namespace app
