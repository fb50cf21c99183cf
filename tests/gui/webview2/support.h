// What the web view tests share: registrations in a registry key of their
// own, runtime folders holding the stand-in, message pumping, and a small
// host (a plain window with a web view and handlers that write down what
// they see).
#pragma once

#include <windows.h>

#include <wrl/client.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gui/win32/webview_handler.h"
#include "gui/win32/webview_loader.h"
#include "tests/gui/webview2/stand_in/channel.h"
#include "tests/support/windows_test_support.h"
#include "text/utf16_win32.h"

namespace webview_test {

using Microsoft::WRL::ComPtr;

// The stand-in DLL as the build made it (a Windows path).
inline std::wstring stand_in_dll() { return utf8_to_wide(tarv_test::windows_path_of(TARV_WEBVIEW_STAND_IN)); }

// Copies the stand-in to folder\name; folder and every missing parent are
// made. Returns the full path.
inline std::wstring place_stand_in(const std::string& folder, const wchar_t* name) {
    for (size_t i = 3; i <= folder.size(); ++i)
        if (i == folder.size() || folder[i] == '\\')
            CreateDirectoryW(utf8_to_wide(folder.substr(0, i)).c_str(), nullptr);
    const std::wstring target = utf8_to_wide(folder) + L"\\" + name;
    CopyFileW(stand_in_dll().c_str(), target.c_str(), FALSE);
    return target;
}

// An installed-runtime folder: root\version\EBWebView\x64\EmbeddedBrowserWebView.dll.
// Returns root\version, the folder that the registration names.
inline std::string make_runtime_folder(const std::string& root, const std::string& version) {
    const std::string folder = root + "\\" + version;
    place_stand_in(folder + "\\EBWebView\\x64", L"EmbeddedBrowserWebView.dll");
    return folder;
}

// A value under HKLM or HKCU in the 32-bit view; the key (and the keys made
// for it) is removed again at the end.
class Registration {
public:
    Registration(HKEY root, const std::wstring& key, const std::wstring& value, DWORD type = REG_SZ)
        : root_(root), key_(key) {
        HKEY h = nullptr;
        if (RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_WRITE | KEY_WOW64_32KEY, nullptr, &h, nullptr) ==
            ERROR_SUCCESS) {
            RegSetValueExW(h, L"EBWebView", 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
            RegCloseKey(h);
        }
    }
    ~Registration() { remove_key(root_, key_); }
    Registration(const Registration&) = delete;
    Registration& operator=(const Registration&) = delete;

    static void remove_key(HKEY root, const std::wstring& key) {
        const size_t slash = key.rfind(L'\\');
        HKEY parent = nullptr;
        if (RegOpenKeyExW(root, key.substr(0, slash).c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY, &parent) !=
            ERROR_SUCCESS)
            return;
        RegDeleteTreeW(parent, key.substr(slash + 1).c_str());
        RegCloseKey(parent);
    }

private:
    HKEY root_;
    std::wstring key_;
};

// A key path of this test's own, under which nobody else registers.
inline std::wstring private_key() {
    static LONG serial = 0;
    return L"Software\\tarvvovad-tests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(InterlockedIncrement(&serial));
}

// Dispatches the thread's messages until done() or the time is up.
inline bool pump_until(const std::function<bool()>& done, DWORD timeout_ms = 10000) {
    const ULONGLONG end = GetTickCount64() + timeout_ms;
    for (;;) {
        if (done()) return true;
        MSG msg;
        bool any = false;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            any = true;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (done()) return true;
        if (GetTickCount64() > end) return false;
        if (!any) Sleep(1);
    }
}

inline std::string text(LPWSTR owned) {
    std::string out = owned ? wide_to_utf8(owned) : "";
    CoTaskMemFree(owned);
    return out;
}

// A stand-in log of a test's own, named in the environment before the
// environment is made; read it with lines().
class StandInLog {
public:
    explicit StandInLog(const tarv_test::TempTree& tree) : path_(utf8_to_wide(tree.path("stand-in.log"))) {
        SetEnvironmentVariableW(kStandInLogVariable, path_.c_str());
    }
    ~StandInLog() { SetEnvironmentVariableW(kStandInLogVariable, nullptr); }
    std::vector<std::vector<std::string>> lines() const { return stand_in_read_log(path_); }
    // Lines written since the last call.
    std::vector<std::vector<std::string>> new_lines() {
        auto all = lines();
        std::vector<std::vector<std::string>> fresh(all.begin() + static_cast<long>(std::min(seen_, all.size())),
                                                    all.end());
        seen_ = all.size();
        return fresh;
    }
    // The first line that begins with these fields, or an empty one.
    std::vector<std::string> find(const std::vector<std::string>& prefix) const {
        for (const auto& line : lines())
            if (line.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), line.begin())) return line;
        return {};
    }
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
    size_t seen_ = 0;
};

// A plain top-level window for the web view to live in.
inline HWND make_plain_window() {
    WNDCLASSW cls{};
    cls.lpfnWndProc = DefWindowProcW;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"TarvWebViewTestHost";
    RegisterClassW(&cls);
    return CreateWindowExW(0, cls.lpszClassName, L"web view test host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr,
                           nullptr, cls.hInstance, nullptr);
}

}  // namespace webview_test
