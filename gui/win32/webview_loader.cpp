/*
 * Finds a usable web view runtime, describes the outcome for the user and starts the web view
 * environment from it. The search tries the loader library beside the program, then the folder
 * registered for the machine, then the one for the user, and stops at the first that loads and has
 * the expected export. The result carries the source, the entry point and one problem line per
 * place passed over. The description and the environment start both branch on that source, so the
 * search has to run before either.
 */
#include "gui/win32/webview_loader.h"
#include "gui/win32/webview_check.h"

#include <objbase.h>
#include <shlobj.h>

#include "text/utf16_win32.h"

namespace {

constexpr wchar_t kLoaderName[] = L"WebView2Loader.dll";
// Appended directly to the registered folder, hence the leading backslash. The x64 part is fixed,
// so only a 64-bit x64 process can load what it names.
constexpr wchar_t kRuntimeLibrary[] = L"\\EBWebView\\x64\\EmbeddedBrowserWebView.dll";
constexpr char kDownloadPage[] = "https://developer.microsoft.com/microsoft-edge/webview2/";

std::string utf8(const std::wstring& text) { return wide_to_utf8(text); }

bool is_file(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A drive path (C:\...) or a network path (\\server\share\...). A relative
// folder would be looked up from wherever the program happens to run.
bool is_full_path(const std::wstring& path) {
    // The separator after the colon is required because "C:web" is relative to the current folder
    // of drive C, while "C:\web" is not.
    if (path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/'))
        return (path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z');
    return path.size() >= 3 && path[0] == L'\\' && path[1] == L'\\' && path[2] != L'\\';
}

// The value EBWebView under root\key in the 32-bit view (where the runtime's
// updater writes on 64-bit Windows); REG_EXPAND_SZ is expanded. Empty when
// the key or the value is missing or empty.
std::wstring registered_folder(HKEY root, const std::wstring& key) {
    HKEY h = nullptr;
    if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ | KEY_WOW64_32KEY, &h) != ERROR_SUCCESS) return L"";
    std::wstring value;
    DWORD type = 0, bytes = 0;
    // The first query passes no buffer and only fetches the type and the size in bytes, so a value
    // of another type is refused before anything is allocated.
    if (RegQueryValueExW(h, L"EBWebView", nullptr, &type, nullptr, &bytes) == ERROR_SUCCESS &&
        (type == REG_SZ || type == REG_EXPAND_SZ) && bytes > 0) {
        // The stored text need not end in a NUL: one more unit, then cut at
        // the first NUL.
        value.resize(bytes / sizeof(wchar_t) + 1);
        // bytes still holds the stored size, which is less than the buffer, so at least one zero
        // unit remains at the end. For "C:\W" stored without a NUL, 8 bytes give 5 units and the
        // cut leaves 4. A value that grew since the first query makes this call fail and counts as
        // empty.
        if (RegQueryValueExW(h, L"EBWebView", nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &bytes) ==
            ERROR_SUCCESS)
            value.resize(wcsnlen(value.c_str(), value.size()));
        else
            value.clear();
    }
    RegCloseKey(h);
    if (type == REG_EXPAND_SZ && !value.empty()) {
        // The returned count includes the final NUL, hence n - 1 below. Zero means failure and a
        // count above 32768 means the buffer was too small; both give an empty string, which the
        // caller reports as nothing registered.
        std::wstring expanded(32768, L'\0');
        const DWORD n = ExpandEnvironmentStringsW(value.c_str(), expanded.data(), 32768);
        value = n > 0 && n <= 32768 ? expanded.substr(0, n - 1) : std::wstring();
    }
    return value;
}

// Loads the library and finds its export; on failure a line for the
// problems list.
bool load(const std::wstring& library, const char* export_name, WebViewRuntime* out, WebViewProblem* problem) {
    // The library's own folder first for the DLLs it needs, then the
    // system's: never the current folder or PATH.
    HMODULE module =
        LoadLibraryExW(library.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    if (!module) {
        // The error code is read before the messages are built, since later calls may overwrite
        // it.
        const std::string error = std::to_string(GetLastError());
        *problem = {utf8(library) + " 无法载入（错误 " + error + "）",
                    utf8(library) + " cannot be loaded (error " + error + ")"};
        return false;
    }
    FARPROC entry = GetProcAddress(module, export_name);
    if (!entry) {
        FreeLibrary(module);
        *problem = {utf8(library) + " 缺少入口 " + export_name, utf8(library) + " lacks the entry " + export_name};
        return false;
    }
    // The module stays loaded on success because entry points into it. out is written only here,
    // so a failed attempt leaves the caller's result untouched and the next place can be tried
    // with the same object.
    out->library = library;
    out->entry = entry;
    return true;
}

std::wstring root_name(HKEY root) { return root == HKEY_LOCAL_MACHINE ? L"HKEY_LOCAL_MACHINE" : L"HKEY_CURRENT_USER"; }

}  // namespace

WebViewPlaces webview_default_places() {
    WebViewPlaces places;
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    // A path that does not fit returns the full buffer size, and a failure returns 0. Both leave
    // the path empty, so program_folder is empty too and the search skips the loader.
    path.resize(n < path.size() ? n : 0);
    const size_t slash = path.find_last_of(L"\\/");
    places.program_folder = slash == std::wstring::npos ? L"" : path.substr(0, slash);
    places.client_state_key = kWebViewClientStateKey;
    return places;
}

WebViewRuntime webview_load_runtime(const WebViewPlaces& places) {
    WebViewRuntime runtime;
    WebViewProblem problem;

    const std::wstring loader = places.program_folder + L"\\" + kLoaderName;
    // The empty folder is tested as well because the joined path would then be
    // "\WebView2Loader.dll", at the root of the current drive.
    if (places.program_folder.empty() || !is_file(loader)) {
        runtime.problems.push_back({"程序旁没有 WebView2Loader.dll（" + utf8(places.program_folder) + "）",
                                    "no WebView2Loader.dll beside the program (" + utf8(places.program_folder) + ")"});
    } else if (load(loader, kWebViewLoaderExport, &runtime, &problem)) {
        runtime.source = WebViewSource::loader_beside_program;
        return runtime;
    } else {
        runtime.problems.push_back(problem);
    }

    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        const std::wstring registration = root_name(root) + L"\\" + places.client_state_key;
        const WebViewProblem where{utf8(registration) + "（32 位视图）：", utf8(registration) + " (32-bit view): "};
        auto passed_over = [&](const std::string& chinese, const std::string& english) {
            runtime.problems.push_back({where.chinese + chinese, where.english + english});
        };
        // Trailing separators are dropped so that the last path component can serve as the version
        // further down. Stopping at three characters keeps "C:\" a full path.
        std::wstring folder = registered_folder(root, places.client_state_key);
        while (folder.size() > 3 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
        if (folder.empty()) {
            passed_over("没有登记 EBWebView", "no EBWebView registered");
            continue;
        }
        if (!is_full_path(folder)) {
            passed_over("登记的文件夹 " + utf8(folder) + " 不是完整路径",
                        "the registered folder " + utf8(folder) + " is not a full path");
            continue;
        }
        const std::wstring library = folder + kRuntimeLibrary;
        if (!is_file(library)) {
            passed_over(utf8(library) + " 不存在", utf8(library) + " does not exist");
            continue;
        }
        if (!load(library, kWebViewRuntimeExport, &runtime, &problem)) {
            passed_over(problem.chinese, problem.english);
            continue;
        }
        runtime.source = root == HKEY_LOCAL_MACHINE ? WebViewSource::machine : WebViewSource::user;
        runtime.folder = folder;
        // The version is simply the folder's last component: "C:\W\1.2.3" gives "1.2.3". It is not
        // read from the library itself.
        runtime.version = folder.substr(folder.find_last_of(L"\\/") + 1);
        runtime.registration = registration;
        return runtime;
    }
    return runtime;
}

// The problem lines are printed only when no source was found. After a success they may still hold
// the places passed over earlier, but the text leaves them out.
std::string webview_describe(const WebViewRuntime& runtime, bool chinese) {
    switch (runtime.source) {
        case WebViewSource::loader_beside_program:
            return (chinese ? "Microsoft Edge WebView2：使用程序旁的 WebView2Loader.dll，由它寻找运行时\n文件："
                            : "Microsoft Edge WebView2: through the WebView2Loader.dll beside the program, which "
                              "finds the runtime\nFile: ") +
                   utf8(runtime.library) + "\n";
        case WebViewSource::machine:
        case WebViewSource::user:
            if (!chinese)
                return "Microsoft Edge WebView2 runtime " + utf8(runtime.version) +
                       "\nFolder: " + utf8(runtime.folder) + "\nRegistered under: " + utf8(runtime.registration) +
                       " (32-bit view)\n";
            return "Microsoft Edge WebView2 运行时 " + utf8(runtime.version) + "\n文件夹：" + utf8(runtime.folder) +
                   "\n登记于：" + utf8(runtime.registration) + "（32 位视图）\n";
        case WebViewSource::none:
            break;
    }
    std::string text = chinese ? "未找到可用的 Microsoft Edge WebView2 运行时：\n"
                               : "No usable Microsoft Edge WebView2 runtime was found:\n";
    for (const WebViewProblem& problem : runtime.problems)
        text += "- " + (chinese ? problem.chinese : problem.english) + "\n";
    text += (chinese ? "请安装 Microsoft Edge WebView2 运行时：" : "Install the Microsoft Edge WebView2 runtime: ") +
            std::string(kDownloadPage) + "\n";
    return text;
}

HRESULT webview_user_data_folder(std::wstring* folder) {
    PWSTR local = nullptr;
    HRESULT hr = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
    if (FAILED(hr)) return hr;
    std::wstring path = local;
    CoTaskMemFree(local);
    // CreateDirectoryW makes one level per call, so the outer folder comes first. A level that
    // already exists is accepted, which lets later runs reuse it; on any other error *folder is
    // left unchanged.
    for (const wchar_t* part : {L"\\tarvvovad", L"\\WebView2"}) {
        path += part;
        if (!CreateDirectoryW(path.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS)
            return HRESULT_FROM_WIN32(GetLastError());
    }
    *folder = path;
    return S_OK;
}

HRESULT webview_create_environment(const WebViewRuntime& runtime, const std::wstring& user_data_folder,
                                   ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    if (runtime.source == WebViewSource::none || !runtime.entry) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // S_FALSE: the thread was already in an apartment of this kind. A thread
    // in the multi-threaded apartment cannot hold the web view.
    const HRESULT apartment = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // This is where a thread already in the multi-threaded apartment ends, with
    // RPC_E_CHANGED_MODE, before the runtime is called.
    if (FAILED(apartment)) return apartment;
    const PCWSTR data = user_data_folder.empty() ? nullptr : user_data_folder.c_str();
    // The two entries take different parameters, so the source must match the library that entry
    // came from. In both cases the environment itself arrives later through handler; the returned
    // value only tells whether the start succeeded.
    if (runtime.source == WebViewSource::loader_beside_program)
        return reinterpret_cast<WebViewLoaderEntry>(reinterpret_cast<void*>(runtime.entry))(nullptr, data, nullptr,
                                                                                            handler);
    // The installed runtime (runtime type 0; 1 is a fixed-version folder),
    // joining a browser process that already serves this data folder.
    return reinterpret_cast<WebViewRuntimeEntry>(reinterpret_cast<void*>(runtime.entry))(TRUE, 0, data, nullptr,
                                                                                         handler);
}

// This performs the real search, so a library that is found stays loaded in the process
// afterwards. description may be null when only the answer is wanted.
bool webview_runtime_installed(std::string* description, bool chinese) {
    const WebViewRuntime runtime = webview_load_runtime(webview_default_places());
    if (description) *description = webview_describe(runtime, chinese);
    return runtime.source != WebViewSource::none;
}
