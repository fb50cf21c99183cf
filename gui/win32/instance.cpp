// One program per user session. The running program's UI thread owns a
// named mutex (per session by its Local\ name, per user by the user's SID in
// it) and keeps a message-only window. A later start that cannot take the
// mutex finds that window, hands it its request ("show" or "toggle") with
// WM_COPYDATA, lets it take the foreground, and ends; so there is never a
// second window or tray icon. `tarvvovad --quit` (an installer that replaces
// the files) asks the same window for "quit" and waits for the process.
#include <windows.h>

#include <sddl.h>

#include <cstdio>
#include <string>

#include "gui/gui.h"
#include "gui/win32/host_internal.h"
#include "text/utf16_win32.h"
#include "text/utf8.h"

namespace tarv::gui {

namespace {

constexpr const wchar_t* kInstanceClass = L"TarvvovadInstance";
constexpr ULONG_PTR kRequestTag = 0x76726154;  // "Tarv": a request of ours
constexpr DWORD kMaxRequest = 64;              // bytes; requests are single words
constexpr UINT kAnswerTimeoutMs = 5000;
// The running program makes its window right after taking the mutex; a
// start at that moment waits for it (at most 5 s).
constexpr int kFindTries = 50;
constexpr DWORD kFindPauseMs = 100;

struct Instance {
    HANDLE mutex = nullptr;  // owned by the UI thread while this program is the one
    HWND hwnd = nullptr;
    Value* callback = nullptr;  // one reference
};

Instance g_instance;

std::wstring user_sid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
    std::wstring sid;
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    wchar_t* text = nullptr;
    if (size && GetTokenInformation(token, TokenUser, buffer.data(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

// The instance's name: the application id and the user; no backslashes,
// which kernel object names reserve.
std::wstring instance_name(const std::string& app_id) {
    std::wstring name = utf8_to_wide(app_id) + L"." + user_sid();
    for (wchar_t& c : name) {
        if (c == L'\\') c = L'_';
    }
    return name;
}

LRESULT CALLBACK instance_proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    if (msg != WM_COPYDATA) return DefWindowProcW(hwnd, msg, wparam, lparam);
    const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (!data || data->dwData != kRequestTag || data->cbData == 0 || data->cbData > kMaxRequest || !data->lpData) {
        return FALSE;
    }
    const std::string request(static_cast<const char*>(data->lpData), data->cbData);
    if (!tarv_text::utf8_valid(request)) return FALSE;
    // The later start ends as soon as it hears back; the data is ours now.
    ReplyMessage(TRUE);
    if (g_instance.callback) call_with_text(g_instance.callback, request);
    return TRUE;
}

bool make_instance_window(const std::wstring& name) {
    if (g_instance.hwnd) return true;
    register_hidden_class(kInstanceClass, instance_proc);
    g_instance.hwnd = CreateWindowExW(0, kInstanceClass, name.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                      module_handle(), nullptr);
    // A start from a program without elevation may still ask an elevated one.
    if (g_instance.hwnd) ChangeWindowMessageFilterEx(g_instance.hwnd, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
    return g_instance.hwnd != nullptr;
}

// The running program's instance window, waited for while it starts.
HWND find_instance_window(const std::wstring& name) {
    HWND target = nullptr;
    for (int i = 0; i < kFindTries && !target; ++i) {
        target = FindWindowExW(HWND_MESSAGE, nullptr, kInstanceClass, name.c_str());
        if (!target) Sleep(kFindPauseMs);
    }
    if (!target) std::fprintf(stderr, "tarvvovad: the running program has no window to ask\n");
    return target;
}

bool send_request(HWND target, const std::string& request) {
    COPYDATASTRUCT data{};
    data.dwData = kRequestTag;
    data.cbData = static_cast<DWORD>(request.size());
    data.lpData = const_cast<char*>(request.data());
    DWORD_PTR answer = 0;
    const LRESULT sent = SendMessageTimeoutW(target, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data),
                                             SMTO_ABORTIFHUNG | SMTO_BLOCK, kAnswerTimeoutMs, &answer);
    if (!sent || !answer) {
        std::fprintf(stderr, "tarvvovad: the running program did not answer\n");
        return false;
    }
    return true;
}

// Asks the running program to act on request. False when nobody answered.
bool hand_over(const std::wstring& name, const std::string& request) {
    HWND target = find_instance_window(name);
    if (!target) return false;
    // This start came from the user, who expects the window in front: the
    // running program may take the foreground.
    DWORD pid = 0;
    GetWindowThreadProcessId(target, &pid);
    if (pid) AllowSetForegroundWindow(pid);
    return send_request(target, request);
}

// Whether the owner of the instance mutex still runs: nobody holds it once
// the owner's UI thread has ended (abandoned), or when nobody ever did.
bool mutex_held(HANDLE mutex, DWORD wait_ms) {
    const DWORD w = WaitForSingleObject(mutex, wait_ms);
    if (w != WAIT_OBJECT_0 && w != WAIT_ABANDONED) return true;
    ReleaseMutex(mutex);
    return false;
}

// Asks the program holding mutex to quit and waits for its process.
const char* end_running(const std::wstring& name, HANDLE mutex, DWORD timeout_ms) {
    const ULONGLONG deadline = GetTickCount64() + timeout_ms;
    HWND target = find_instance_window(name);
    if (!target) return mutex_held(mutex, 0) ? "running" : "none";
    DWORD pid = 0;
    GetWindowThreadProcessId(target, &pid);
    // Opened before asking, so the handle is that process's even once it
    // has ended and its id is reused.
    HANDLE process = pid ? OpenProcess(SYNCHRONIZE, FALSE, pid) : nullptr;
    const bool asked = send_request(target, "quit");
    const ULONGLONG now = GetTickCount64();
    const DWORD left = asked && now < deadline ? static_cast<DWORD>(deadline - now) : 0;
    bool ended = false;
    if (process) {
        ended = WaitForSingleObject(process, left) == WAIT_OBJECT_0;
        CloseHandle(process);
    } else {
        // A process we may not open (another integrity level): its UI
        // thread's end releases the mutex.
        ended = !mutex_held(mutex, left);
    }
    return ended ? "ended" : "running";
}

}  // namespace

}  // namespace tarv::gui

using namespace tarv::gui;

Value* gui_claim_instance(Value* app_id, Value* request) {
    if (!app_id || !value_is_string(app_id) || string_length(app_id) == 0) return value_bool(true);
    std::string what = (request && value_is_string(request)) ? value_text(request) : "show";
    if (what.empty() || what.size() > kMaxRequest) what = "show";
    const std::wstring name = instance_name(value_text(app_id));
    if (!g_instance.mutex) g_instance.mutex = CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
    // Without the mutex there is nobody to share with.
    if (!g_instance.mutex) return value_bool(true);
    // Two tries: the running program may end between our look and our call.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const DWORD w = WaitForSingleObject(g_instance.mutex, 0);
        if (w == WAIT_OBJECT_0 || w == WAIT_ABANDONED) {
            make_instance_window(name);
            return value_bool(true);
        }
        if (hand_over(name, what)) return value_bool(false);
    }
    return value_bool(true);
}

Value* gui_on_instance_request(Value* fn) {
    set_callback(g_instance.callback, fn);
    return value_null();
}

Value* gui_end_instance(Value* app_id, Value* timeout_ms) {
    if (!app_id || !value_is_string(app_id) || string_length(app_id) == 0) return value_string("none");
    const int64_t limit = (timeout_ms && value_is_int(timeout_ms)) ? value_as_i64(timeout_ms) : 10000;
    const DWORD wait_ms = static_cast<DWORD>(limit < 0 ? 0 : (limit > 600000 ? 600000 : limit));
    const std::wstring name = instance_name(value_text(app_id));
    // Without the mutex no program runs; opening it creates nothing.
    HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, (L"Local\\" + name).c_str());
    if (!mutex) return value_string("none");
    const char* outcome = mutex_held(mutex, 0) ? end_running(name, mutex, wait_ms) : "none";
    CloseHandle(mutex);
    return value_string(outcome);
}
