// The stand-in's session (log and options), its command window and the
// exports the program's loader calls.
#include <objbase.h>

#include <cstring>

#include <type_traits>

#include "gui/win32/webview_loader.h"
#include "tests/gui/webview2/stand_in/stand_in.h"
#include "text/utf16_win32.h"

namespace stand_in {

std::string utf8(const wchar_t* text) { return wide_to_utf8(text); }
std::wstring wide(const std::string& text) { return utf8_to_wide(text); }

// Hands out a copy in COM task memory, which the receiver frees with CoTaskMemFree. The size
// counts the terminator: a text of two characters takes 3 * 2 = 6 bytes. When memory runs out, out
// holds null.
HRESULT give_string(const std::wstring& text, LPWSTR* out) {
    if (!out) return E_POINTER;
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *out = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*out) return E_OUTOFMEMORY;
    std::memcpy(*out, text.c_str(), bytes);
    return S_OK;
}

HINSTANCE register_window_class(const wchar_t* name, WNDPROC proc, HCURSOR cursor) {
    HINSTANCE module = nullptr;
    // Finds the module from the address of the window procedure, so the class belongs to the
    // module holding that code even when another program loaded it. The reference count is left
    // alone, so there is nothing to free.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(proc), &module);
    WNDCLASSW cls{};
    cls.lpfnWndProc = proc;
    cls.hInstance = module;
    cls.hCursor = cursor;
    cls.lpszClassName = name;
    RegisterClassW(&cls);  // fails harmlessly when already registered
    return module;
}

namespace {

std::wstring variable(const wchar_t* name) {
    wchar_t buf[32768];
    const DWORD n = GetEnvironmentVariableW(name, buf, 32768);
    // When the buffer is too small the call returns the size it needs, which is at least 32768.
    // Such a value is treated like an unset one and gives an empty string.
    return n > 0 && n < 32768 ? std::wstring(buf, n) : std::wstring();
}

}  // namespace

// The thread that creates the session becomes the one that check_thread accepts.
Session::Session() : log_path_(variable(kStandInLogVariable)), thread_(GetCurrentThreadId()) {
    const std::string without = utf8(variable(kStandInWithoutVariable).c_str());
    size_t start = 0;
    // Splits the list at commas and skips empty parts: A,,B adds A, passes over the gap at 2 and
    // adds B. Names are not trimmed, so a space would become part of the name.
    while (start <= without.size()) {
        size_t comma = without.find(',', start);
        if (comma == std::string::npos) comma = without.size();
        if (comma > start) withheld_.insert(without.substr(start, comma - start));
        start = comma + 1;
    }
}

// One line per record, appended and closed at once, so that a test reads
// whatever was written before its command returned.
void Session::log(const std::vector<std::string>& fields) const {
    // Without a log path nothing is recorded, and a file that cannot be opened is passed over
    // below, so logging never changes the result of a call.
    if (log_path_.empty()) return;
    // Append access puts each write at the end of the file, and the sharing flags let a test read
    // or delete it meanwhile.
    HANDLE f = CreateFileW(log_path_.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_ALWAYS, 0, nullptr);
    if (f == INVALID_HANDLE_VALUE) return;
    const std::string line = stand_in_line(fields) + "\n";
    DWORD written = 0;
    WriteFile(f, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(f);
}

bool Session::offers(const char* interface_name) const { return withheld_.count(interface_name) == 0; }

// Returns S_OK on the session's own thread; elsewhere it logs the method's name and gives an error
// that callers pass straight back.
HRESULT Session::check_thread(const char* method) const {
    if (GetCurrentThreadId() == thread_) return S_OK;
    log({"wrong-thread", method});
    return RPC_E_WRONG_THREAD;
}

namespace {

constexpr UINT kRunPosted = WM_APP + 1;
// One window per thread, so posted work runs on the thread that posted it.
thread_local HWND command_window = nullptr;

LRESULT CALLBACK command_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == kRunPosted) {
        // Takes over the function that post allocated, so it is deleted once it has run.
        std::unique_ptr<std::function<void()>> fn(reinterpret_cast<std::function<void()>*>(lparam));
        (*fn)();
        return 0;
    }
    if (message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
        if (!data || data->dwData != kStandInCommand) return 0;
        // The data carries its own length and needs no terminator. The result of run_command goes
        // back to the sender, who waits for it because WM_COPYDATA is sent and not posted.
        const std::string text(static_cast<const char*>(data->lpData), data->cbData);
        return run_command(stand_in_fields(text));
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace

bool ensure_command_window() {
    // The handle may outlive its window, so it is tested and the window made again if needed.
    if (command_window && IsWindow(command_window)) return true;
    HINSTANCE module = register_window_class(kStandInWindowClass, command_window_proc);
    // The title is the process ID in decimal, which tells apart the windows of several processes
    // that share the class name.
    const std::wstring title = std::to_wstring(GetCurrentProcessId());
    command_window =
        CreateWindowExW(0, kStandInWindowClass, title.c_str(), 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, module, nullptr);
    return command_window != nullptr;
}

// Queues a function for this thread's message loop, so it runs only once the caller returns to
// pumping messages. False means that it will never run.
bool post(std::function<void()> fn) {
    if (!ensure_command_window()) return false;
    auto* job = new std::function<void()>(std::move(fn));
    if (PostMessageW(command_window, kRunPosted, 0, reinterpret_cast<LPARAM>(job))) return true;
    // Ownership passes to the window procedure only when the message was posted; otherwise the
    // function is freed here.
    delete job;
    return false;
}

namespace {

// Both exports end here. The runtime lives in a single-threaded apartment:
// a thread that has not joined one is refused.
HRESULT create_environment(const std::vector<std::string>& call,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    auto session = std::make_shared<const Session>();
    std::vector<std::string> record{"CreateEnvironment"};
    record.insert(record.end(), call.begin(), call.end());
    // Written before the checks, so refused calls appear in the log as well.
    session->log(record);
    APTTYPE type;
    APTTYPEQUALIFIER qualifier;
    const HRESULT apartment = CoGetApartmentType(&type, &qualifier);
    if (FAILED(apartment) || (type != APTTYPE_STA && type != APTTYPE_MAINSTA)) {
        session->log({"CreateEnvironment", "not-in-single-threaded-apartment"});
        // A failed query, as on a thread where COM was never initialised, returns its own error; a
        // thread in another kind of apartment gets RPC_E_CHANGED_MODE.
        return FAILED(apartment) ? apartment : RPC_E_CHANGED_MODE;
    }
    if (!handler) return E_POINTER;
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> kept =
        ask<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>(
            *session, handler, "ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler");
    if (!kept) return E_NOINTERFACE;
    ComPtr<Environment> environment;
    environment.Attach(new Environment(session));
    // The posted function holds the handler and the environment. After Invoke it drops both, so a
    // host that wants to keep the environment must add a reference.
    if (!post([kept, environment] { kept->Invoke(S_OK, environment.Get()); })) return E_UNEXPECTED;
    return S_OK;
}

// The dash keeps a null argument distinct from an empty string in the log.
std::string text_or_dash(PCWSTR text) { return text ? utf8(text) : "-"; }

}  // namespace

}  // namespace stand_in

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateWebViewEnvironmentWithOptionsInternal(BOOL check_running_instance, int runtime_type, PCWSTR user_data_folder,
                                                IUnknown* options,
                                                ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // The export's name is the first field after CreateEnvironment, so the log shows which of the
    // two entries was used. Options are noted only as present or absent.
    return stand_in::create_environment(
        {kWebViewRuntimeExport, std::to_string(check_running_instance), std::to_string(runtime_type),
         stand_in::text_or_dash(user_data_folder), options ? "options" : "-"},
        handler);
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                             ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    return stand_in::create_environment({kWebViewLoaderExport, stand_in::text_or_dash(browser_folder),
                                         stand_in::text_or_dash(user_data_folder), options ? "options" : "-"},
                                        handler);
}

// The exports have exactly the types the program's loader calls them with.
static_assert(std::is_same_v<decltype(&CreateWebViewEnvironmentWithOptionsInternal), WebViewRuntimeEntry>);
static_assert(std::is_same_v<decltype(&CreateCoreWebView2EnvironmentWithOptions), WebViewLoaderEntry>);
